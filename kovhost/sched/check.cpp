// Context checking: each host function and companion call says where it may be made; a call
// from anywhere else is reported with the call, the object and the context it came from.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "kovhost/sched/sched.hpp"

namespace kov::sched {

namespace {

struct Violations {
    std::mutex mu;
    Policy policy = Policy::report;
    std::vector<std::string> recorded;
};

Violations &violations() {
    static Violations v;
    return v;
}

unsigned bit_of(Context c) {
    switch (c) {
        case Context::main:
            return in_main;
        case Context::low:
            return in_low;
        case Context::clock:
            return in_clock;
        case Context::other:
            return in_other;
    }
    return in_other;
}

std::string allowed_words(unsigned allowed) {
    std::string out;
    for (Context c : {Context::main, Context::low, Context::clock, Context::other}) {
        if (!(allowed & bit_of(c))) continue;
        if (!out.empty()) out += ", ";
        out += context_word(c);
    }
    return out.empty() ? "nowhere" : out;
}

}  // namespace

void set_check_policy(Policy p) {
    Violations &v = violations();
    std::lock_guard lock(v.mu);
    v.policy = p;
}

bool in_context(unsigned allowed) {
    return (allowed & bit_of(current_context())) != 0;
}

bool check(const char *call, unsigned allowed, const char *object) {
    Context ctx = current_context();
    if (allowed & bit_of(ctx)) return true;
    std::string line = call ? call : "(unnamed call)";
    if (object && *object) {
        line += " on ";
        line += object;
    }
    line += " called from ";
    line += context_word(ctx);
    line += " (allowed: " + allowed_words(allowed) + ")";

    Violations &v = violations();
    std::lock_guard lock(v.mu);
    std::fprintf(stderr, "kovhost: %s\n", line.c_str());
    if (v.policy == Policy::abort) std::abort();
    v.recorded.push_back(std::move(line));
    return false;
}

std::vector<std::string> take_violations() {
    Violations &v = violations();
    std::lock_guard lock(v.mu);
    return std::exchange(v.recorded, {});
}

}  // namespace kov::sched
