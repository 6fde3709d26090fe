// The trace: one ordered record of what crosses the host boundary. Every line starts with
// "~ "; objects are named by their trace name. Off by default; when off a recording call
// costs one relaxed atomic load.
#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kov/kov_types.h"

namespace kov {
class HostObject;
}

namespace kov::trace {

namespace detail {
inline std::atomic<bool> enabled_flag{false};
}

inline bool enabled() {
    return detail::enabled_flag.load(std::memory_order_relaxed);
}
void set_enabled(bool on);

// How lines name objects and print values. The trace sits below the object layer, which
// installs these once when the library loads; unset, objects print as "?" and values as "?".
struct Naming {
    std::string (*object)(const HostObject *obj) = nullptr;  // obj is never null
    std::string (*handle)(const void *handle) = nullptr;     // a plug-in pointer, maybe null
    std::string (*symbol)(const symbol *s) = nullptr;
    std::string (*atom)(const atom &a) = nullptr;
};
void set_naming(const Naming &naming);

// Called with each line as it is recorded, under the trace's lock and in order; it must not
// record trace lines itself. An empty function removes the sink.
using Sink = std::function<void(const std::string &line)>;
void set_sink(Sink sink);
// Whether lines are kept for lines() (on by default; a long command-line run turns it off).
void set_retain(bool on);

// Each does nothing unless enabled(). obj may be null.
// "~ OBJ <- SELECTOR ARG…"
void message(const HostObject *obj, const symbol *selector, std::span<const atom> args);
// "~ OBJ.ATTR = VALUE…"
void attr_set(const HostObject *obj, const symbol *attr, std::span<const atom> value);
// "~ OBJ.ATTR -> VALUE…"
void attr_get(const HostObject *obj, const symbol *attr, std::span<const atom> value);
// "~ OBJ touch ATTR"
void touch(const HostObject *obj, const symbol *attr);
// "~ LISTENER notify MESSAGE from OBJ"
void notify(const HostObject *listener, const symbol *msg, const HostObject *obj);
// "~ OBJ.K: SELECTOR ARG…"
void outlet(const HostObject *obj, int index, const symbol *selector, std::span<const atom> args);
// A message going down a cord from outlet index of from to inlet of to: "~ from.0 -> to.0".
void cord(const HostObject *from, int index, const HostObject *to, int inlet);
// "~ OBJ WHAT": clock and queue events ("clock fires", "qelem runs"...), named by handle
// (the plug-in's object pointer) or by HostObject.
void event(const void *handle, std::string_view what);
void event(const HostObject *obj, std::string_view what);
// Records a line as given (it should start with "~ ").
void record(std::string line);

// The lines kept so far, oldest first.
std::vector<std::string> lines();
void clear();

// Checks that every expected line appears in lines, in that order, other lines allowed in
// between. An expected line ending in '*' matches any line starting with what precedes it.
struct Match {
    bool ok = false;
    std::string explanation;  // when not ok: the first expected line not found, and where
};
Match match_in_order(const std::vector<std::string> &lines, const std::vector<std::string> &expected);
// The same against the trace so far.
Match match_in_order(const std::vector<std::string> &expected);

}  // namespace kov::trace
