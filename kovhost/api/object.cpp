// The host's object model: the live-handle table behind from_handle, per-class trace names,
// and the registries of native classes that companions fill from static initialisers.
#include "kovhost/api/object.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/handle_table.hpp"
#include "kovhost/api/left_at_free.hpp"
#include "kovhost/api/modules.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/mem/line_aligned.hpp"
#include "kovhost/mem/live_bits.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov {
namespace {

struct LiveTable {
    // Taken shared only by lookups the bits can't answer: a header at neither place below, or
    // one that fails the quick checks (the table then has the last word).
    std::shared_mutex mutex;
    HandleTable objects;
    std::vector<MadeObject> *made_log = nullptr;  // a MadeRecorder's, while one lives
};
// Never destroyed: objects freed during exit still unregister.
LiveTable &live() {
    static LiveTable *t = new LiveTable;
    return *t;
}

// The live host objects, read without a lock: marked and unmarked by each HostObject's
// constructor and destructor. Constant-initialised, so that it is there before any static
// initialiser makes an object, and in zeroed pages that cost nothing until a mark lands.
constinit LiveBits live_bits;
// Registrations the bits can't vouch for (a header at neither place below): while there are
// any, a handle the bits don't know is looked up in the table as well.
constinit std::atomic<std::size_t> unmarked_registrations{0};

// Where a registered header can sit so that its object's mark vouches for it: a native
// object's own, 16 bytes in, or a box's record, kRecordOffset bytes after the box.
bool vouched(const void *handle, const HostObject *obj) {
    const auto at = reinterpret_cast<std::uintptr_t>(handle);
    const auto base = reinterpret_cast<std::uintptr_t>(obj);
    return LiveBits::tracked(obj) && (at == base + 16 || at == base + kRecordOffset);
}
void count_registration(const void *handle, const HostObject *obj, int by) {
    if (!vouched(handle, obj))
        unmarked_registrations.fetch_add(static_cast<std::size_t>(by), std::memory_order_relaxed);
}

// The object at address a, if one lives there; a is any number.
HostObject *marked_object(std::uintptr_t a) {
    auto *o = reinterpret_cast<HostObject *>(a);
    return LiveBits::tracked(o) && live_bits.holds(o) ? o : nullptr;
}

// The table says it is live, so the header may be read; a record whose header the plug-in
// overwrote is refused all the same.
bool header_holds(const void *handle, const HostObject *o) {
    auto *header = static_cast<const kov_object *>(handle);
    return header->o_magic == kObjectMagic && header->o_impl == o;
}

HostObject *find_in_table(const void *handle) {
    std::shared_lock lock(live().mutex);
    HostObject *found = live().objects.find(handle);
    return found && header_holds(handle, found) ? found : nullptr;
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

HostObject::HostObject(std::string class_name) : state_(std::make_unique<ObjectState>()) {
    state_->class_name = std::move(class_name);
    state_->trace_name = take_trace_name(state_->class_name);
    if (LiveBits::tracked(this)) live_bits.mark(this);
}

const std::string &HostObject::class_name() const {
    return state_->class_name;
}
const std::string &HostObject::trace_name() const {
    return state_->trace_name;
}
void HostObject::set_trace_name(std::string n) {
    state_->trace_name = std::move(n);
}

void *HostObject::operator new(std::size_t size) {
    if (void *p = line_aligned_alloc(size)) return p;
    throw std::bad_alloc();
}
void *HostObject::operator new(std::size_t size, std::align_val_t) {
    return operator new(size);
}
void HostObject::operator delete(void *p) {
    line_aligned_free(p);
}
void HostObject::operator delete(void *p, std::align_val_t) {
    line_aligned_free(p);
}

HostObject::~HostObject() {
    if (LiveBits::tracked(this)) live_bits.unmark(this);
}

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
    native_header().o_impl = static_cast<HostObject *>(this);
    native_header().o_magic = kObjectMagic;
    register_handle(&native_header(), this);
}

NativeObject::~NativeObject() {
    unregister_handle(&native_header());
    native_header().o_magic = 0;
}

namespace {

// Handles freed (the last so many, at any checking level but none), with the name they had,
// for naming a later use or a second free instead of touching freed memory.
// Fixed-size entries in a ring, so that remembering costs no memory once it has come round.
struct Freed {
    static constexpr size_t kKept = 1024;
    struct Entry {
        const void *handle = nullptr;
        char name[48] = {};
    };
    std::mutex mutex;
    std::array<Entry, kKept> ring;
    size_t next = 0;
    // A fixed few, so that a free copies them without allocating: it runs in destructors,
    // where running out of memory could only end the process.
    static constexpr size_t kHooks = 4;
    std::array<FreeHook, kHooks> hooks{};
    size_t hook_count = 0;

    void remember(const void *handle, const std::string &name) {
        Entry &e = ring[next];
        e.handle = handle;
        // Cut to fit, as a copy rather than a formatted print: it runs at every free.
        const size_t n = std::min(name.size(), sizeof e.name - 1);
        std::memcpy(e.name, name.data(), n);
        e.name[n] = '\0';
        next = (next + 1) % kKept;
    }
    // Searched only for a handle that is not live: the newest entry for it.
    const char *name_of(const void *handle) const {
        for (size_t k = 1; k <= kKept; ++k) {
            const Entry &e = ring[(next + kKept - k) % kKept];
            if (e.handle == handle) return e.name;
        }
        return nullptr;
    }
};

// Initialised at build time (all zero, in .bss): made at start, its 56 KiB were written page
// by page before main, for every run, though most runs free nothing wrongly. Nothing to undo at
// exit, so it is as safe to use from other objects' destructors as a leaked one.
static_assert(std::is_trivially_destructible_v<Freed>);
constinit Freed g_freed;
Freed &freed() {
    return g_freed;
}

bool tracking() {
    return sched::check_level() != sched::Level::none;
}

std::string by_whom() {
    std::string words = plugin_call_words();
    return words.empty() ? words : " (" + words + ")";
}

const std::set<std::string_view> kFrees = {"freeobject", "object_free", "zel_object_free", "qelem_free"};

// A dead handle given to caller, named as the maximal level knows it; false when it knows
// nothing about it.
bool report_dead_handle(const void *p, const char *caller) {
    std::string name;
    {
        std::lock_guard lock(freed().mutex);
        if (const char *n = freed().name_of(p)) name = n;
    }
    if (!name.empty()) {
        sched::report_violation(kFrees.contains(caller)
                                    ? std::string("double free: ") + caller + " given " + name +
                                          ", already freed" + by_whom()
                                    : std::string("use after free: ") + caller + " called on " + name +
                                          " after its free" + by_whom());
        return true;
    }
    if (const char *partner = block_partner(p)) {
        sched::report_violation(std::string("wrong allocator: ") + caller + " given a block that " + partner +
                                " takes back" + by_whom());
        return true;
    }
    return false;
}

}  // namespace

void add_free_hook(FreeHook hook) {
    std::lock_guard lock(freed().mutex);
    assert(freed().hook_count < Freed::kHooks);
    freed().hooks[freed().hook_count++] = hook;
}

void register_handle(const void *handle, HostObject *obj) {
    if (!handle) return;  // null is never live, and marks an empty slot of the table
    LiveTable &t = live();
    std::unique_lock lock(t.mutex);
    if (HostObject *was = t.objects.insert(handle, obj)) {
        count_registration(handle, was, -1);
        if (was->live_handle_.load(std::memory_order_relaxed) == handle)
            was->live_handle_.store(nullptr, std::memory_order_relaxed);
    }
    // Released after the header was written: a reader that sees it sees the header too.
    obj->live_handle_.store(handle, std::memory_order_release);
    count_registration(handle, obj, 1);
    if (obj->state().made_by == nullptr) obj->state().made_by = maker_now();
    if (t.made_log) t.made_log->push_back({handle, obj});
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
    // The object's own name, not a copy: it is called from the object's destructor, which
    // must not allocate (under an address-space limit a throw there would end the process).
    const std::string *name = nullptr;
    {
        LiveTable &t = live();
        std::unique_lock lock(t.mutex);
        HostObject *was = t.objects.erase(handle);
        if (!was) return;
        count_registration(handle, was, -1);
        if (was->live_handle_.load(std::memory_order_relaxed) == handle)
            was->live_handle_.store(nullptr, std::memory_order_relaxed);
        name = &was->trace_name();
    }
    std::array<FreeHook, Freed::kHooks> hooks;
    size_t count = 0;
    {
        std::lock_guard lock(freed().mutex);
        if (tracking()) freed().remember(handle, *name);
        hooks = freed().hooks;
        count = freed().hook_count;
    }
    for (size_t i = 0; i < count; ++i) hooks[i](handle, *name);
}

HostObject *find_live(const void *handle) {
    // A mark is cleared before the object's memory is freed, and a header is read only once
    // the object it names is live and registered under it, so a dead or never-made handle is
    // refused without reading freed memory. A native header is 16 bytes past a 64-byte
    // boundary, a record on one: at most one of the two objects below can be marked.
    const auto at = reinterpret_cast<std::uintptr_t>(handle);
    HostObject *o = marked_object(at - 16);
    if (!o) o = marked_object(at - kRecordOffset);
    if (o) {
        auto *header = static_cast<const kov_object *>(handle);
        if (o->live_handle_.load(std::memory_order_acquire) == handle && header->o_impl == o &&
            header->o_magic == kObjectMagic)
            return o;
        // Overwritten, or an object registered under more than one handle (it knows its last):
        // the table has the last word.
        return find_in_table(handle);
    }
    if (!handle || unmarked_registrations.load(std::memory_order_relaxed) == 0) return nullptr;
    return find_in_table(handle);
}

std::vector<HostObject *> live_objects() {
    std::shared_lock lock(live().mutex);
    std::vector<HostObject *> out;
    out.reserve(live().objects.size());
    live().objects.each([&](const void *, HostObject *o) { out.push_back(o); });
    return out;
}

HostObject *report_not_live(const void *p, const char *caller) {
    if (p && tracking() && report_dead_handle(p, caller)) return nullptr;
    console(nullptr, std::string(caller) + ": " + (p ? "not a live host object" : "null object"));
    return nullptr;
}

void register_native_box_class(std::string_view name, BoxFactory make) {
    box_classes()[std::string(name)] = std::move(make);
}

void register_native_library_class(std::string_view name, LibraryFactory make) {
    library_classes()[std::string(name)] = std::move(make);
}

// A class of a module not loaded yet is found once the module is: its objects register it.
const BoxFactory *find_native_box_class(std::string_view name) {
    for (bool loaded = false;; loaded = true) {
        auto it = box_classes().find(std::string(name));
        if (it != box_classes().end()) return &it->second;
        const HostModule *m = loaded ? nullptr : module_of_box_class(name);
        if (m == nullptr || !load_module(*m).empty()) return nullptr;
    }
}

const LibraryFactory *find_native_library_class(std::string_view name) {
    for (bool loaded = false;; loaded = true) {
        auto it = library_classes().find(std::string(name));
        if (it != library_classes().end()) return &it->second;
        const HostModule *m = loaded ? nullptr : module_of_library_class(name);
        if (m == nullptr || !load_module(*m).empty()) return nullptr;
    }
}

std::vector<std::string> native_box_class_names() {
    std::vector<std::string> out;
    for (const auto &[name, make] : box_classes()) out.push_back(name);
    return out;
}

std::vector<std::string> native_library_class_names() {
    std::vector<std::string> out;
    for (const auto &[name, make] : library_classes()) out.push_back(name);
    return out;
}

void set_library_object(HostObject &box, HostObject *library_object) {
    ObjectState &s = box.state();
    if (s.library_object == library_object) return;
    if (s.library_object) std::erase(s.library_object->state().joined_boxes, &s);
    s.library_object = library_object;
    if (library_object) library_object->state().joined_boxes.push_back(&s);
}

HostObject *HostObject::joined_library() {
    return state().library_object;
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
