// The execution contexts: which one the calling thread is in, and which thread is main.
#include "kovhost/sched/state.hpp"

namespace kov::sched {

thread_local int scoped_context = -1;

Context current_context() {
    if (scoped_context >= 0) return static_cast<Context>(scoped_context);
    return on_main_thread() ? Context::main : Context::other;
}

const char *context_word(Context c) {
    switch (c) {
        case Context::main:
            return "main";
        case Context::low:
            return "low";
        case Context::clock:
            return "clock";
        case Context::other:
            return "other";
    }
    return "other";
}

void set_main_thread() {
    state().main_thread.store(std::this_thread::get_id());
}

bool on_main_thread() {
    return state().main_thread.load() == std::this_thread::get_id();
}

// previous_ keeps the raw thread-local value, -1 for "no scope", so that leaving the outermost
// scope falls back to the thread's own context again.
ContextScope::ContextScope(Context c) : previous_(static_cast<Context>(scoped_context)) {
    scoped_context = static_cast<int>(c);
}

ContextScope::~ContextScope() {
    scoped_context = static_cast<int>(previous_);
}

}  // namespace kov::sched
