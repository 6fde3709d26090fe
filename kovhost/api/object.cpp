// The host's object model: the live-handle table behind from_handle, per-class trace names,
// and the registries of native classes that companions fill from static initialisers.
#include "kovhost/api/object.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovhost/api/console.hpp"
#include "kovhost/api/handle_table.hpp"
#include "kovhost/api/memory.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov {
namespace {

struct LiveTable {
    std::shared_mutex mutex;
    HandleTable objects;
    std::vector<MadeObject> *made_log = nullptr;  // a MadeRecorder's, while one lives
    // Moved on, under the lock, by every registration and unregistration: a lookup
    // remembered at an older generation may no longer hold.
    std::atomic<std::uint64_t> generation{1};
};
// Never destroyed: objects freed during exit still unregister.
LiveTable &live() {
    static LiveTable *t = new LiveTable;
    return *t;
}

// Each thread's recent lookups, by handle: a frame asks for the same few handles (a world
// and its companions) many times, and one remembered costs no lock and no probe of the table.
// Two ways per set, so that two handles of one frame falling in one set don't evict each other.
struct RememberedLookup {
    const void *handle;
    HostObject *object;
    std::uint64_t generation;
};
struct RememberedSet {
    RememberedLookup way[2];
};
constexpr unsigned kRememberedSetBits = 6;
thread_local RememberedSet remembered[1U << kRememberedSetBits];

RememberedSet &remembered_set(const void *handle) {
    // Fibonacci hashing: the high bits of the product depend on every bit of the address.
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    return remembered[(bits * 0x9E3779B97F4A7C15ULL) >> (64 - kRememberedSetBits)];
}

// The table says it is live, so the header may be read; a record whose header the plug-in
// overwrote is refused all the same.
bool header_holds(const void *handle, const HostObject *o) {
    auto *header = static_cast<const kov_object *>(handle);
    return header->o_magic == kObjectMagic && header->o_impl == o;
}

struct Serials {
    std::mutex mutex;
    std::unordered_map<std::string, int> next;
    std::string pending_class;
    std::string pending_name;
    bool pending = false;
    bool pending_used = false;
};
Serials &serials() {
    static Serials s;
    return s;
}

std::string take_trace_name(const std::string &class_name) {
    Serials &s = serials();
    std::lock_guard lock(s.mutex);
    if (s.pending && s.pending_class == class_name) {
        s.pending = false;
        s.pending_used = true;
        return s.pending_name;
    }
    return class_name + "#" + std::to_string(++s.next[class_name]);
}

// Function-local so that companions may register from their own static initialisers.
std::unordered_map<std::string, BoxFactory> &box_classes() {
    static std::unordered_map<std::string, BoxFactory> m;
    return m;
}
std::unordered_map<std::string, LibraryFactory> &library_classes() {
    static std::unordered_map<std::string, LibraryFactory> m;
    return m;
}

}  // namespace

HostObject::HostObject(std::string class_name)
    : class_name_(std::move(class_name)), state_(std::make_unique<ObjectState>()) {
    trace_name_ = take_trace_name(class_name_);
}

HostObject::~HostObject() = default;

kov_err HostObject::call_typed(symbol *, std::span<atom>, atom *result) {
    if (result) result->a_type = KOV_A_NOTHING;
    return KOV_ERR_GENERIC;
}
void *HostObject::call_imp(symbol *, const Slots &, bool *understood) {
    if (understood) *understood = false;
    return nullptr;
}
kov_err HostObject::attr_get(symbol *, int32_t *, atom **) {
    return KOV_ERR_GENERIC;
}
kov_err HostObject::attr_set(symbol *, std::span<atom>) {
    return KOV_ERR_GENERIC;
}
bool HostObject::has_attr(symbol *) const {
    return false;
}
kov_err HostObject::get_value(int32_t *, atom **) {
    return KOV_ERR_GENERIC;
}

NativeObject::NativeObject(std::string class_name) : HostObject(std::move(class_name)) {
    header_.o_impl = static_cast<HostObject *>(this);
    header_.o_magic = kObjectMagic;
    register_handle(&header_, this);
}

NativeObject::~NativeObject() {
    unregister_handle(&header_);
    header_.o_magic = 0;
}

namespace {

// Handles freed while the maximal level is on, with the name they had, for naming a later use.
struct Freed {
    std::mutex mutex;
    std::unordered_map<const void *, std::string> names;
    std::vector<FreeHook> hooks;
};

Freed &freed() {
    static Freed *f = new Freed;
    return *f;
}

bool maximal() {
    return sched::check_level() == sched::Level::maximal;
}

const std::set<std::string_view> kFrees = {"freeobject", "object_free", "zel_object_free", "qelem_free"};

// A dead handle given to caller, named as the maximal level knows it; false when it knows
// nothing about it.
bool report_dead_handle(const void *p, const char *caller) {
    std::string name;
    {
        std::lock_guard lock(freed().mutex);
        auto it = freed().names.find(p);
        if (it != freed().names.end()) name = it->second;
    }
    if (!name.empty()) {
        sched::report_violation(
            kFrees.contains(caller)
                ? std::string("double free: ") + caller + " given " + name + ", already freed"
                : std::string("use after free: ") + caller + " called on " + name + " after its free");
        return true;
    }
    if (const char *partner = block_partner(p)) {
        sched::report_violation(std::string("wrong allocator: ") + caller + " given a block that " + partner +
                                " takes back");
        return true;
    }
    return false;
}

}  // namespace

void add_free_hook(FreeHook hook) {
    std::lock_guard lock(freed().mutex);
    freed().hooks.push_back(hook);
}

void register_handle(const void *handle, HostObject *obj) {
    if (!handle) return;  // null is never live, and marks an empty slot of the table
    {
        std::lock_guard lock(freed().mutex);
        freed().names.erase(handle);
    }
    std::unique_lock lock(live().mutex);
    live().objects.insert(handle, obj);
    live().generation.fetch_add(1, std::memory_order_release);
    if (live().made_log) live().made_log->push_back({handle, obj});
}

MadeRecorder::MadeRecorder() {
    std::unique_lock lock(live().mutex);
    outer_ = live().made_log;
    live().made_log = &log_;
}

MadeRecorder::~MadeRecorder() {
    std::unique_lock lock(live().mutex);
    live().made_log = outer_;
    if (outer_) outer_->insert(outer_->end(), log_.begin(), log_.end());
}

std::vector<MadeObject> MadeRecorder::still_live() const {
    // A handle freed and made again appears twice: only its last registration can be live.
    std::unordered_map<const void *, size_t> last;
    for (size_t i = 0; i < log_.size(); ++i) last[log_[i].handle] = i;
    std::vector<MadeObject> out;
    std::shared_lock lock(live().mutex);
    for (size_t i = 0; i < log_.size(); ++i) {
        const MadeObject &m = log_[i];
        if (last[m.handle] == i && live().objects.find(m.handle) == m.object) out.push_back(m);
    }
    return out;
}

void unregister_handle(const void *handle) {
    std::string name;
    {
        std::unique_lock lock(live().mutex);
        HostObject *was = live().objects.erase(handle);
        if (!was) return;
        name = was->trace_name();
        live().generation.fetch_add(1, std::memory_order_release);
    }
    std::vector<FreeHook> hooks;
    {
        std::lock_guard lock(freed().mutex);
        if (maximal()) freed().names[handle] = name;
        hooks = freed().hooks;
    }
    for (FreeHook hook : hooks) hook(handle, name);
}

HostObject *find_live(const void *handle) {
    if (!handle) return nullptr;
    LiveTable &t = live();
    RememberedSet &set = remembered_set(handle);
    const std::uint64_t now = t.generation.load(std::memory_order_acquire);
    // Nothing was registered or unregistered since this thread found it live.
    for (const RememberedLookup &r : set.way)
        if (r.handle == handle && r.generation == now)
            return header_holds(handle, r.object) ? r.object : nullptr;
    std::shared_lock lock(t.mutex);
    HostObject *found = t.objects.find(handle);
    if (!found || !header_holds(handle, found)) return nullptr;
    set.way[1] = set.way[0];
    set.way[0] = {handle, found, t.generation.load(std::memory_order_relaxed)};
    return found;
}

std::vector<HostObject *> live_objects() {
    std::shared_lock lock(live().mutex);
    std::vector<HostObject *> out;
    out.reserve(live().objects.size());
    live().objects.each([&](const void *, HostObject *o) { out.push_back(o); });
    return out;
}

HostObject *report_not_live(const void *p, const char *caller) {
    if (p && maximal() && report_dead_handle(p, caller)) return nullptr;
    console(nullptr, std::string(caller) + ": " + (p ? "not a live host object" : "null object"));
    return nullptr;
}

void register_native_box_class(std::string_view name, BoxFactory make) {
    box_classes()[std::string(name)] = std::move(make);
}

void register_native_library_class(std::string_view name, LibraryFactory make) {
    library_classes()[std::string(name)] = std::move(make);
}

const BoxFactory *find_native_box_class(std::string_view name) {
    auto it = box_classes().find(std::string(name));
    return it == box_classes().end() ? nullptr : &it->second;
}

const LibraryFactory *find_native_library_class(std::string_view name) {
    auto it = library_classes().find(std::string(name));
    return it == library_classes().end() ? nullptr : &it->second;
}

void set_library_object(HostObject &box, HostObject *library_object) {
    ObjectState &s = box.state();
    if (s.library_object == library_object) return;
    if (s.library_object) std::erase(s.library_object->state().joined_boxes, &s);
    s.library_object = library_object;
    if (library_object) library_object->state().joined_boxes.push_back(&s);
}

void set_host_owned(HostObject &obj, bool owned) {
    obj.state().host_owned = owned;
}

void reset_trace_serials() {
    std::lock_guard lock(serials().mutex);
    serials().next.clear();
}

void name_next_object(std::string_view class_name, std::string_view trace_name) {
    std::lock_guard lock(serials().mutex);
    serials().pending_class = class_name;
    serials().pending_name = trace_name;
    serials().pending = true;
    serials().pending_used = false;
}

bool take_pending_name_used() {
    std::lock_guard lock(serials().mutex);
    bool used = serials().pending_used;
    serials().pending = false;
    serials().pending_used = false;
    return used;
}

}  // namespace kov
