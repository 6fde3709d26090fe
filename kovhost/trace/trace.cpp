// The trace record: lines appended under one lock so their order is the order of the events,
// and handed to the sink in that same order.
#include "kovhost/trace/trace.hpp"

#include <mutex>
#include <utility>

namespace kov::trace {

namespace {

struct Record {
    std::mutex mutex;
    std::vector<std::string> lines;
    Sink sink;
    bool retain = true;
};

Record &state() {
    static Record *r = new Record;  // never destroyed: objects freed at exit may still record
    return *r;
}

// Written once before any line is recorded (when the library loads), read without the lock.
Naming &naming() {
    static Naming n;
    return n;
}

std::string name(const HostObject *obj) {
    if (!obj) return "null";
    return naming().object ? naming().object(obj) : std::string("?");
}

std::string format_symbol(const symbol *s) {
    return naming().symbol ? naming().symbol(s) : std::string("?");
}

std::string format_atom(const atom &a) {
    return naming().atom ? naming().atom(a) : std::string("?");
}

std::string format_object(const void *handle) {
    return naming().handle ? naming().handle(handle) : std::string("?");
}

// "~ OBJ" followed by what happened.
std::string begin(const HostObject *obj) {
    return "~ " + name(obj);
}

void append_atoms(std::string &line, std::span<const atom> atoms) {
    for (const atom &a : atoms) {
        line += ' ';
        line += format_atom(a);
    }
}

}  // namespace

void set_naming(const Naming &n) {
    naming() = n;
}

void set_enabled(bool on) {
    detail::enabled_flag.store(on, std::memory_order_relaxed);
}

void set_sink(Sink sink) {
    Record &r = state();
    std::lock_guard lock(r.mutex);
    r.sink = std::move(sink);
}

void set_retain(bool on) {
    Record &r = state();
    std::lock_guard lock(r.mutex);
    r.retain = on;
}

void record(std::string line) {
    if (!enabled()) return;
    Record &r = state();
    std::lock_guard lock(r.mutex);
    if (r.sink) r.sink(line);
    if (r.retain) r.lines.push_back(std::move(line));
}

void message(const HostObject *obj, const symbol *selector, std::span<const atom> args) {
    if (!enabled()) return;
    std::string line = begin(obj) + " <- " + format_symbol(selector);
    append_atoms(line, args);
    record(std::move(line));
}

void attr_set(const HostObject *obj, const symbol *attr, std::span<const atom> value) {
    if (!enabled()) return;
    std::string line = begin(obj) + "." + format_symbol(attr) + " =";
    append_atoms(line, value);
    record(std::move(line));
}

void attr_get(const HostObject *obj, const symbol *attr, std::span<const atom> value) {
    if (!enabled()) return;
    std::string line = begin(obj) + "." + format_symbol(attr) + " ->";
    append_atoms(line, value);
    record(std::move(line));
}

void touch(const HostObject *obj, const symbol *attr) {
    if (!enabled()) return;
    record(begin(obj) + " touch " + format_symbol(attr));
}

void notify(const HostObject *listener, const symbol *msg, const HostObject *obj) {
    if (!enabled()) return;
    record(begin(listener) + " notify " + format_symbol(msg) + " from " + name(obj));
}

void outlet(const HostObject *obj, int index, const symbol *selector, std::span<const atom> args) {
    if (!enabled()) return;
    std::string line = begin(obj) + "." + std::to_string(index) + ": " + format_symbol(selector);
    append_atoms(line, args);
    record(std::move(line));
}

void cord(const HostObject *from, int index, const HostObject *to, int inlet) {
    if (!enabled()) return;
    record(begin(from) + "." + std::to_string(index) + " -> " + name(to) + "." + std::to_string(inlet));
}

void event(const void *handle, std::string_view what) {
    if (!enabled()) return;
    std::string line = "~ " + format_object(handle) + " ";
    line.append(what);
    record(std::move(line));
}

void event(const HostObject *obj, std::string_view what) {
    if (!enabled()) return;
    std::string line = begin(obj) + " ";
    line.append(what);
    record(std::move(line));
}

std::vector<std::string> lines() {
    Record &r = state();
    std::lock_guard lock(r.mutex);
    return r.lines;
}

void clear() {
    Record &r = state();
    std::lock_guard lock(r.mutex);
    r.lines.clear();
}

namespace {

bool line_matches(const std::string &line, const std::string &pattern) {
    if (!pattern.empty() && pattern.back() == '*')
        return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return line == pattern;
}

}  // namespace

Match match_in_order(const std::vector<std::string> &lines, const std::vector<std::string> &expected) {
    size_t at = 0;
    for (size_t e = 0; e < expected.size(); ++e) {
        size_t from = at;
        while (at < lines.size() && !line_matches(lines[at], expected[e])) ++at;
        if (at == lines.size()) {
            std::string why = "expected line " + std::to_string(e + 1) + " \"" + expected[e] + "\" not found";
            why += e == 0 ? std::string(" in the trace")
                          : " after line " + std::to_string(from) + " of the trace";
            why += "; the trace:";
            for (size_t i = 0; i < lines.size(); ++i) why += "\n  " + std::to_string(i + 1) + ": " + lines[i];
            return {false, why};
        }
        ++at;
    }
    return {true, {}};
}

Match match_in_order(const std::vector<std::string> &expected) {
    return match_in_order(lines(), expected);
}

}  // namespace kov::trace
