// Context checking: each host function and companion call says where it may be made; a call
// from anywhere else is reported with the call, the object and the context it came from.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    std::function<void(const std::string &)> sink;
};

std::atomic<Level> level{Level::minimal};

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

void set_check_level(Level l) {
    level.store(l, std::memory_order_relaxed);
}

Level check_level() {
    return level.load(std::memory_order_relaxed);
}

bool in_context(unsigned allowed) {
    return check_level() == Level::none || (allowed & bit_of(current_context())) != 0;
}

bool check(const char *call, unsigned allowed, const char *object) {
    if (check_level() == Level::none) return true;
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
    report_violation(std::move(line));
    return false;
}

void report_violation(std::string text) {
    Violations &v = violations();
    std::lock_guard lock(v.mu);
    if (v.sink)
        v.sink(text);
    else
        std::fprintf(stderr, "kovhost: %s\n", text.c_str());
    if (v.policy == Policy::abort) std::abort();
    // A sink has had it; kept only for whoever takes them (tests, validate's checks).
    if (!v.sink) v.recorded.push_back(std::move(text));
}

void set_violation_sink(std::function<void(const std::string &line)> sink) {
    Violations &v = violations();
    std::lock_guard lock(v.mu);
    v.sink = std::move(sink);
}

std::vector<std::string> take_violations() {
    Violations &v = violations();
    std::lock_guard lock(v.mu);
    return std::exchange(v.recorded, {});
}

}  // namespace kov::sched
