// Registration by name, listeners by name, and notifications from a registered object to
// its listeners. Listeners belong to names, not to objects, so an object that registers
// under a name inherits the listeners already waiting there.
#include "kovhost/library/registry.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kov/zel_api.h"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/dispatch.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::zel {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<symbol *, void *> holder;                  // name -> registered handle
    std::unordered_map<const void *, symbol *> name;              // handle -> its name
    std::unordered_map<symbol *, std::vector<void *>> listeners;  // in attach order
    // listener -> the names it listens to: what forgetting a listener has to visit.
    std::unordered_map<const void *, std::vector<symbol *>> listened;
    std::unordered_set<symbol *> ever_held;  // for zel_symbol_unique
    std::unordered_set<symbol *> issued;     // unique names handed out and not given back
    std::vector<symbol *> spare;             // unique names given back, to hand out again
    long unique_counter = 123000000;
    // Moves on at every change of who holds which name or listens under it (read without
    // the mutex).
    std::atomic<uint64_t> generation{1};
};

Registry &registry() {
    static Registry r;
    return r;
}

bool unused_locked(const Registry &r, symbol *s) {
    return !r.holder.contains(s) && !r.listeners.contains(s);
}

bool usable_name(const symbol *s) {
    return s != nullptr && s != _zel_sym_nothing;
}

void unregister_locked(Registry &r, const void *handle) {
    auto it = r.name.find(handle);
    if (it == r.name.end()) return;
    r.holder.erase(it->second);
    r.name.erase(it);
    r.generation.fetch_add(1, std::memory_order_release);
}

// Takes listener off name's list and name off the listener's, dropping lists left empty.
// Returns whether it was attached.
bool detach_locked(Registry &r, symbol *name, const void *listener) {
    auto it = r.listeners.find(name);
    if (it == r.listeners.end()) return false;
    size_t removed = std::erase(it->second, listener);
    if (removed > 0) r.generation.fetch_add(1, std::memory_order_release);
    if (it->second.empty()) r.listeners.erase(it);
    if (auto l = r.listened.find(listener); l != r.listened.end()) {
        std::erase(l->second, name);
        if (l->second.empty()) r.listened.erase(l);
    }
    return removed > 0;
}

}  // namespace

HostObject *find_registered(symbol *name) {
    void *handle = nullptr;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.holder.find(name);
        if (it == r.holder.end()) return nullptr;
        handle = it->second;
    }
    return from_handle(handle, "zel_object_findregistered");
}

uint64_t registry_generation() {
    return registry().generation.load(std::memory_order_acquire);
}

std::vector<void *> listeners_of(symbol *name) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.listeners.find(name);
    return it == r.listeners.end() ? std::vector<void *>{} : it->second;
}

std::size_t attachment_count() {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::size_t n = 0;
    for (auto &[name, list] : r.listeners) n += list.size();
    return n;
}

std::vector<symbol *> names_listened_by(const void *listener) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.listened.find(listener);
    return it == r.listened.end() ? std::vector<symbol *>{} : it->second;
}

bool is_listening(const void *listener) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return r.listened.contains(listener);
}

symbol *registered_name(const void *handle) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.name.find(handle);
    return it == r.name.end() ? nullptr : it->second;
}

void release_unique_name(symbol *name) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Most names were never handed out as unique: one look-up says so.
    if (name == nullptr || r.issued.empty()) return;
    auto issued = r.issued.find(name);
    if (issued == r.issued.end() || !unused_locked(r, name)) return;
    r.issued.erase(issued);
    // Called from destructors: with no room to keep it spare, the name is simply not reused.
    try {
        r.spare.push_back(name);
    } catch (const std::bad_alloc &) {
    }
}

void forget(const void *handle) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    unregister_locked(r, handle);
    auto it = r.listened.find(handle);
    if (it == r.listened.end()) return;
    std::vector<symbol *> names = std::move(it->second);
    r.listened.erase(it);
    for (symbol *n : names) detach_locked(r, n, handle);
}

namespace {

// The listeners of one notification: a copy, since a listener may detach others as it runs;
// held in place for the usual few.
class Targets {
  public:
    explicit Targets(std::span<void *const> list) : count_(list.size()) {
        if (count_ <= kInPlace)
            std::copy(list.begin(), list.end(), in_place_);
        else
            more_.assign(list.begin(), list.end());
    }
    std::span<void *const> all() const {
        return count_ <= kInPlace ? std::span<void *const>(in_place_, count_) : std::span<void *const>(more_);
    }

  private:
    static constexpr size_t kInPlace = 8;
    size_t count_;
    void *in_place_[kInPlace] = {};
    std::vector<void *> more_;
};

}  // namespace

void KeptListeners::keep(const std::vector<void *> &list) {
    count = list.size();
    if (count <= kInPlace) {
        std::copy(list.begin(), list.end(), in_place);
        more.clear();
    } else {
        more = list;
    }
}

template <class SenderOf>
kov_err notify_listeners(void *x, symbol *msg, void *data, SenderOf &&sender_of, KeptListeners *kept) {
    Registry &r = registry();
    KeptListeners looked_up;
    KeptListeners &k = kept != nullptr ? *kept : looked_up;
    if (k.generation == 0 || k.generation != r.generation.load(std::memory_order_acquire)) {
        std::lock_guard lock(r.mutex);
        k.generation = r.generation.load(std::memory_order_relaxed);
        auto it = r.name.find(x);
        k.name = it != r.name.end() ? it->second : nullptr;
        auto l = k.name != nullptr ? r.listeners.find(k.name) : r.listeners.end();
        k.keep(l != r.listeners.end() ? l->second : std::vector<void *>{});
    }
    if (k.name == nullptr) return KOV_ERR_GENERIC;
    symbol *name = k.name;
    const uint64_t seen = k.generation;
    const Targets targets(k.listeners());  // a listener may make k look up again
    const HostObject *sender = sender_of();
    for (void *listener : targets.all()) {
        if (r.generation.load(std::memory_order_acquire) != seen) {
            // A listener detached (or freed) by an earlier one in this round is skipped.
            std::lock_guard lock(r.mutex);
            auto l = r.listeners.find(name);
            if (l == r.listeners.end() ||
                std::find(l->second.begin(), l->second.end(), listener) == l->second.end())
                continue;
        }
        HostObject *target = from_handle(listener, "zel_object_notify");
        if (target == nullptr) continue;
        trace::notify(target, msg, sender);
        slot_call(*target, S<"notify">(), Slots{name, msg, x, data, nullptr, nullptr, nullptr, nullptr});
    }
    return KOV_ERR_NONE;
}

void *register_name(void *x, symbol *name) {
    if (x == nullptr || !usable_name(name)) return nullptr;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto held = r.holder.find(name);
    // A name stays with the object that holds it; the caller learns who that is.
    if (held != r.holder.end()) return held->second;
    unregister_locked(r, x);
    r.holder[name] = x;
    r.name[x] = name;
    r.ever_held.insert(name);
    r.generation.fetch_add(1, std::memory_order_release);
    return x;
}

void unregister(const void *x) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    unregister_locked(r, x);
}

void *registered_handle(symbol *name) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.holder.find(name);
    return it == r.holder.end() ? nullptr : it->second;
}

symbol *unique_name() {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    while (!r.spare.empty()) {
        symbol *s = r.spare.back();
        r.spare.pop_back();
        if (!unused_locked(r, s)) continue;  // someone took it up by name meanwhile
        r.issued.insert(s);
        return s;
    }
    for (;;) {
        char text[32];
        std::snprintf(text, sizeof text, "u%09ld", ++r.unique_counter);
        symbol *s = gensym(text);
        if (!r.ever_held.contains(s) && !r.holder.contains(s)) {
            // Reserved at once, so two calls never hand out the same name.
            r.ever_held.insert(s);
            r.issued.insert(s);
            return s;
        }
    }
}

kov_err notify_listeners(HostObject &sender, symbol *msg, void *data, KeptListeners *kept) {
    using contract::enter;
    using contract::row;
    return enter<row("zel_object_notify")>(KOV_ERR_GENERIC, [&]() -> kov_err {
        return notify_listeners(
            sender.handle(), msg, data, [&] { return &sender; }, kept);
    });
}

namespace {

// An object freed while still attached as a listener is dropped from every list, so that no
// notification reaches freed memory; at the maximal level it is a violation of its own.
void drop_freed_listener(const void *handle, const std::string &trace_name) {
    if (!is_listening(handle)) return;
    // Runs in the freed object's destructor: its line is given up rather than let running out
    // of memory throw there, but the listener is dropped whatever happens.
    if (sched::check_level() == sched::Level::maximal) {
        try {
            std::string line = "listens after free: " + trace_name + " still listens under";
            for (symbol *n : names_listened_by(handle)) line += std::string(" ") + n->s_name;
            line += " as it is freed";
            sched::report_violation(line);
        } catch (const std::bad_alloc &) {
        }
    }
    forget(handle);
}

const bool free_hook_added = [] {
    add_free_hook(&drop_freed_listener);
    return true;
}();

}  // namespace

}  // namespace kov::zel

using namespace kov;
using kov::contract::enter;
using kov::contract::row;

extern "C" {

void *zel_object_register(void *x, symbol *name) noexcept {
    return enter<row("zel_object_register")>(static_cast<void *>(nullptr),
                                             [&]() -> void * { return zel::register_name(x, name); });
}

void zel_object_unregister(void *x) noexcept {
    enter<row("zel_object_unregister")>([&] { zel::unregister(x); });
}

void *zel_object_findregistered(symbol *name) noexcept {
    return enter<row("zel_object_findregistered")>(static_cast<void *>(nullptr),
                                                   [&]() -> void * { return zel::registered_handle(name); });
}

symbol *zel_symbol_unique(void) noexcept {
    return enter<row("zel_symbol_unique")>(static_cast<symbol *>(nullptr),
                                           [&]() -> symbol * { return zel::unique_name(); });
}

void *zel_object_attach(symbol *name, void *listener) noexcept {
    return enter<row("zel_object_attach")>(static_cast<void *>(nullptr), [&]() -> void * {
        if (!zel::usable_name(name) || listener == nullptr) return nullptr;
        zel::Registry &r = zel::registry();
        std::lock_guard lock(r.mutex);
        auto &list = r.listeners[name];
        if (std::find(list.begin(), list.end(), listener) == list.end()) {
            list.push_back(listener);
            r.listened[listener].push_back(name);
            r.generation.fetch_add(1, std::memory_order_release);
        }
        auto held = r.holder.find(name);
        return held == r.holder.end() ? nullptr : held->second;
    });
}

kov_err zel_object_detach(symbol *name, void *listener) noexcept {
    return enter<row("zel_object_detach")>(KOV_ERR_GENERIC, [&]() -> kov_err {
        zel::Registry &r = zel::registry();
        std::lock_guard lock(r.mutex);
        return zel::detach_locked(r, name, listener) ? KOV_ERR_NONE : KOV_ERR_GENERIC;
    });
}

kov_err zel_object_notify(void *x, symbol *msg, void *data) noexcept {
    return enter<row("zel_object_notify")>(KOV_ERR_GENERIC, [&]() -> kov_err {
        return zel::notify_listeners(
            x, msg, data, [x] { return from_handle(x, "zel_object_notify"); }, nullptr);
    });
}

}  // extern "C"
