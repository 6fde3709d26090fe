// Classes and objects: class registration, making boxes and library objects, the instance
// record of a plug-in box, freeing, and the patcher boxes are made into.
#include "kovhost/api/classes.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "kovhost/api/attribute_calls.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/left_at_free.hpp"
#include "kovhost/api/method_cast.hpp"
#include "kovhost/api/modules.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/mem/line_aligned.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov {
namespace {

// Carries plug-in classes from a description to running objects and back. class_new checks a
// description and keeps it, class_register makes it findable by namespace and name, and new_box
// looks it up and runs its constructor, which gets its record from kov_zel_object_alloc.
// freeobject, object_free and zel_object_free end in destroy_object, which runs the class's free
// function, cuts the links to the object and deletes it. The registry is shared behind one mutex,
// while the list of records under construction belongs to each thread.
struct ClassRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<kov_class>> made;                     // every class_new
    std::map<std::pair<symbol *, std::string>, kov_class *> by_name;  // registered ones
    // Grows by one entry for each new pair of namespace and name, so a class registered in two
    // namespaces stands here twice.
    std::vector<kov_class *> order;
    ClassResolver resolver;
};
// Classes live as long as the process; never destroyed, so nothing at exit frees them
// from under an object still using them.
ClassRegistry &registry() {
    static ClassRegistry *r = new ClassRegistry;
    return *r;
}

class PatcherObject : public NativeObject {
  public:
    // The host-owned mark makes destroy_object refuse a patcher handed to it by plug-in code; its
    // owner is the pointer in patcher_slot().
    PatcherObject() : NativeObject("patcher") { set_host_owned(*this); }
};

std::unique_ptr<PatcherObject> &patcher_slot() {
    static std::unique_ptr<PatcherObject> p;
    return p;
}

symbol *box_ns() {
    return S<"box">();
}

// Calls the constructor through the signature its registered types stand for; new_class lets
// through only the shapes handled here. Long constructors get 0 for each argument not given, and
// surplus arguments are dropped: a constructor of two longs made with the single argument 5 is
// called with 5 and 0.
void *call_constructor(kov_class *c, std::span<atom> args) {
    void *x = nullptr;
    const auto &t = c->ctor_args;
    auto long_arg = [&](size_t i) { return i < args.size() ? atom_getlong(&args[i]) : atom_long{0}; };
    if (t.size() == 1 && t[0] == KOV_ARG_ANY) {
        x = fn_cast<void *(*)(symbol *, long, atom *)>(c->ctor)(
            gensym(c->name.c_str()), static_cast<long>(args.size()), args.empty() ? nullptr : args.data());
    } else if (t.empty()) {
        x = fn_cast<void *(*)()>(c->ctor)();
    } else if (t.size() == 1) {
        x = fn_cast<void *(*)(atom_long)>(c->ctor)(long_arg(0));
    } else {
        x = fn_cast<void *(*)(atom_long, atom_long)>(c->ctor)(long_arg(0), long_arg(1));
    }
    return x;
}

// Records allocated while a constructor runs, so that one which gives up after allocating
// leaves nothing behind.
thread_local std::vector<void *> *constructing = nullptr;

// Runs a constructor with a list of its own, which alloc_record fills. Constructors nest when one
// makes another box, so the outer list is put back afterwards and a failing inner box takes down
// only its own records.
void *construct_plugin(kov_class *c, std::span<atom> args) {
    std::vector<void *> allocated;
    std::vector<void *> *outer = constructing;
    constructing = &allocated;
    void *x = nullptr;
    CreditConstructed credit;
    {
        InPluginCall in(nullptr, c->name.c_str(), "new");
        x = call_constructor(c, args);
    }
    credit.to(x);
    constructing = outer;
    // A null answer means the constructor gave up. find_live passes over records it has already
    // freed itself. The rest are deleted directly, so the class's free function doesn't run on a
    // record that was never finished.
    if (!x)
        for (void *r : allocated)
            if (HostObject *o = find_live(r)) {
                sched::forget(r);
                delete o;
            }
    return x;
}

// A registered class is tried first, so it wins over a native box class of the same name. Native
// classes answer in the box namespace only.
void *new_box(symbol *ns, std::string_view name, std::span<atom> args) {
    if (!ns) ns = box_ns();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (kov_class *c = find_class(ns, name)) {
            void *x = construct_plugin(c, args);
            if (!x) console_as(name, "the box couldn't be made");
            return x;
        }
        if (ns == box_ns()) {
            if (const BoxFactory *f = find_native_box_class(name)) {
                std::unique_ptr<NativeObject> obj = (*f)(args);
                if (!obj) {
                    console_as(name, "the box couldn't be made");
                    return nullptr;
                }
                // From here nothing but the handle leads to the object, and destroy_object is what
                // deletes it.
                NativeObject *o = obj.release();
                o->state().patcher = current_patcher();
                return o->handle();
            }
            if (const HostModule *m = module_of_box_class(name)) {
                if (std::string why = load_module(*m); !why.empty()) {
                    console_as(name, why);
                    return nullptr;
                }
            }
        }
        // The resolver is copied under the lock and called without it: loading a plug-in registers
        // classes, which takes the same mutex, and that mutex is not recursive.
        ClassResolver resolver;
        {
            std::lock_guard lock(registry().mutex);
            resolver = registry().resolver;
        }
        // The resolver runs at most once per box. When it answers true the second pass repeats the
        // lookup and finds what was loaded; if the name is still unknown then, the loop ends and
        // the console gets the line below.
        if (attempt > 0 || !resolver || !resolver(name)) break;
    }
    console(nullptr, "no class " + std::string(name) + " in namespace " + ns->s_name);
    return nullptr;
}

// Compares addresses and never reads through c, so a null or stray pointer is reported instead of
// followed. It takes the registry mutex, so it must not be called with that mutex held.
bool valid_class(const kov_class *c, const char *caller) {
    std::lock_guard lock(registry().mutex);
    for (auto &m : registry().made)
        if (m.get() == c) return true;
    console(nullptr, std::string(caller) + ": not a class");
    return false;
}

// Accepts a lone KOV_ARG_ANY or KOV_ARG_PRIVATE, or zero to four KOV_ARG_LONG. A mix such as one
// long followed by KOV_ARG_ANY is refused.
bool method_args_supported(const std::vector<short> &args) {
    if (args.size() == 1 && (args[0] == KOV_ARG_ANY || args[0] == KOV_ARG_PRIVATE)) return true;
    if (args.size() > 4) return false;
    for (short a : args)
        if (a != KOV_ARG_LONG) return false;
    return true;
}

kov_err add_method(kov_class *c, kov_method m, const char *name, MethodKind kind, std::vector<short> args) {
    if (!name || !m) {
        console_as(c->name, "a method needs a name and a function");
        return KOV_ERR_GENERIC;
    }
    if (kind != MethodKind::deferred && !method_args_supported(args)) {
        console_as(c->name, std::string("method ") + name + ": unsupported argument types");
        return KOV_ERR_GENERIC;
    }
    symbol *sel = gensym(name);
    c->set_method(MethodEntry{sel, kind, std::move(args), m});
    return KOV_ERR_NONE;
}

}  // namespace

// A call that names an object answers with that object, if it is still live. In a constructor the
// list kept by construct_plugin stands in, so the answer is null until the first record has been
// allocated.
HostObject *plugin_box_at_work() {
    const PluginCall *c = current_plugin_call();
    if (c == nullptr) return nullptr;
    if (c->object != nullptr) return find_live(c->object);
    // A constructor's first allocation is its own record.
    if (c->kind == std::string_view("new") && constructing && !constructing->empty())
        return find_live(constructing->front());
    return nullptr;
}

const char *method_kind_word(MethodKind k) {
    switch (k) {
        case MethodKind::direct:
            return "direct";
        case MethodKind::deferred:
            return "deferred";
        case MethodKind::priv:
            return "private";
    }
    return "?";
}

PluginBox::PluginBox(kov_class *cls, void *record) : HostObject(cls->name), cls_(cls), record_(record) {
    auto *h = static_cast<kov_object *>(record);
    // The cast comes first so that the header holds the address of the HostObject part, whatever
    // the layout of PluginBox.
    h->o_impl = static_cast<HostObject *>(this);
    h->o_magic = kObjectMagic;
    register_handle(record, this);
}

PluginBox *PluginBox::make(kov_class *cls) {
    const size_t size = std::max(static_cast<size_t>(cls->size), size_t{1});
    // One allocation holds both: were the box 192 bytes and the record 100, the block would be 292
    // bytes with the record at byte 192.
    void *block = line_aligned_alloc(kRecordOffset + size);
    if (!block) return nullptr;
    void *record = static_cast<char *>(block) + kRecordOffset;
    // Zeroed before the box is constructed, because the constructor writes the object header into
    // the record and clearing it later would wipe that out.
    std::memset(record, 0, size);
    try {
        return ::new (block) PluginBox(cls, record);
    } catch (...) {
        // When the constructor throws there is no box to own the block, so it is released here
        // before the exception goes on.
        line_aligned_free(block);
        throw;
    }
}

// The record lies in the same block as the box, so its header can still be written here. With the
// magic cleared, the record no longer looks like an object.
PluginBox::~PluginBox() {
    unregister_handle(record_);
    static_cast<kov_object *>(record_)->o_magic = 0;
}

// Finds registered classes only; one that class_new made but class_register hasn't seen yet gives
// null.
kov_class *find_class(symbol *ns, std::string_view name) {
    if (!ns) ns = box_ns();
    std::lock_guard lock(registry().mutex);
    auto it = registry().by_name.find({ns, std::string(name)});
    return it == registry().by_name.end() ? nullptr : it->second;
}

// Returns a copy, so the caller can walk it without the lock; classes registered meanwhile are not
// in it.
std::vector<kov_class *> registered_classes() {
    std::lock_guard lock(registry().mutex);
    return registry().order;
}

size_t registered_class_count() {
    std::lock_guard lock(registry().mutex);
    return registry().order.size();
}

// Replacing the resolver doesn't disturb a lookup in progress, since new_box works on its own
// copy.
void set_class_resolver(ClassResolver r) {
    std::lock_guard lock(registry().mutex);
    registry().resolver = std::move(r);
}

void *make_box(std::string_view class_name, std::span<atom> args, std::string_view name) {
    if (!name.empty()) name_next_object(class_name, name);
    void *x = new_box(box_ns(), class_name, args);
    // Asked even when the box failed, so that a name nobody picked up doesn't pass to the next
    // object made.
    bool used = take_pending_name_used();
    // If no object took the name while the box was being made, it is set on the finished one.
    if (x && !name.empty() && !used)
        if (HostObject *o = find_live(x)) o->set_trace_name(std::string(name));
    return x;
}

// The order matters: the free function runs while the record is still live and registered, then
// what it left is collected, then links from elsewhere are cut, and only then is the object
// deleted.
void destroy_object(void *handle, const char *caller) {
    HostObject *o = from_handle(handle, caller);
    if (!o) return;
    if (o->state().host_owned) {
        console(o, std::string(caller) + ": this object belongs to the host and is not freed");
        return;
    }
    std::optional<LeftAtFree> left;
    if (auto *b = dynamic_cast<PluginBox *>(o)) {
        // Freed under its own code (from one of its methods, its clock, or a call its method
        // made): the free waits until that code has returned, on main, instead of pulling the
        // record out from under it.
        if (const PluginCall *busy = plugin_call_on(b->record())) {
            std::string what = std::string(busy->kind) + (busy->what ? std::string(" ") + busy->what : "");
            sched::report_violation(std::string("free under its own call: ") + caller + " given " +
                                    o->trace_name() + " while its " + what + " runs; freed once it returns");
            // The handle is looked up again when the posted call runs, since the object may be
            // gone by then. Two frees of a busy box post two calls: the first deletes it, the
            // second finds nothing and stays silent. caller is kept as a bare pointer, so it has
            // to outlive the wait, as a string literal does.
            sched::post_main(nullptr, [handle, caller] {
                if (find_live(handle)) destroy_object(handle, caller);
            });
            return;
        }
        // A class may have no free function; its box is then simply deleted.
        if (b->cls()->dtor) {
            InPluginCall in(b->record(), b->cls()->name.c_str(), "free");
            fn_cast<void (*)(void *)>(b->cls()->dtor)(b->record());
        }
        // Taken after the free function, which had its chance to release things, and before the
        // delete, because it needs both the box and its record.
        left = take_left_at_free(*o, b->record());
    }
    forget_connections_to(handle);
    forget_pending_sets(handle);
    // A box joined to this library object no longer answers it.
    for (ObjectState *box : std::exchange(o->state().joined_boxes, {})) box->library_object = nullptr;
    sched::forget(handle);
    // Last, after the destructor's own calls: the order in which owners free what they own is
    // something tests check.
    trace::event(o, "freed");
    delete o;
    // Works from the collected data alone, as o and the record no longer exist.
    if (left) report_left_at_free(*left);
}

// Made on first use. The handle is good until reset_patcher(), so ask again after a reset instead
// of keeping it.
void *current_patcher() {
    auto &p = patcher_slot();
    if (!p) p = std::make_unique<PatcherObject>();
    return p->handle();
}

// Makes the patcher if there is none yet. An entry under the same key is overwritten.
void put_patcher_entry(symbol *key, void *value) {
    void *p = current_patcher();
    find_live(p)->state().store[key] = value ? value : p;
}

// The new patcher is built before the old one is destroyed, so the two never share an address.
void reset_patcher() {
    patcher_slot() = std::make_unique<PatcherObject>();
}

}  // namespace kov

namespace {
std::size_t method_slot(const symbol *sel, std::size_t mask) {
    // Fibonacci hashing: the high bits of the product depend on every bit of the address.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(sel) * 0x9E3779B97F4A7C15ULL) >> 32) &
           mask;
}
}  // namespace

// Selectors are compared by address, so sel has to be the interned symbol. The pointer returned
// leads into methods, and adding another method may move the entries and leave it dangling.
const kov::MethodEntry *kov_class::find_method(const symbol *sel) const {
    if (method_index_.empty() || sel == nullptr) return nullptr;
    const std::size_t mask = method_index_.size() - 1;
    // Probing wraps round at the end of the table. It ends even for an unknown selector, because
    // at least half the slots are empty and an empty one stops it.
    for (std::size_t i = method_slot(sel, mask);; i = (i + 1) & mask) {
        const auto &[key, at] = method_index_[i];
        if (key == sel) return &methods[at];
        if (key == nullptr) return nullptr;
    }
}

void kov_class::set_method(kov::MethodEntry e) {
    for (auto &old : methods)
        if (old.selector == e.selector) {
            // Selector and position stay the same, so the index still holds and needs no
            // rebuilding.
            old = std::move(e);
            return;
        }
    methods.push_back(std::move(e));
    index_methods();
}

void kov_class::index_methods() {
    // The smallest power of two, from 8 up, with room for twice the methods: four methods fit in 8
    // slots, a fifth makes it 16. find_method relies on both the power of two, for its mask, and
    // the empty slots.
    std::size_t size = 8;
    while (size < 2 * methods.size()) size *= 2;
    method_index_.assign(size, {nullptr, 0});
    for (std::size_t at = 0; at < methods.size(); ++at) {
        std::size_t i = method_slot(methods[at].selector, size - 1);
        while (method_index_[i].first != nullptr) i = (i + 1) & (size - 1);
        method_index_[i] = {methods[at].selector, at};
    }
}

kov::AttrObject *kov_class::find_attr(const symbol *n) const {
    for (auto *a : attrs)
        if (a->name() == n) return a;
    return nullptr;
}

// ---- the C boundary ----

using namespace kov;

using contract::enter;
using contract::enter_on;
using contract::row;

namespace {

// Collects codes up to KOV_ARG_END, which isn't stored; if first is already the end mark, nothing
// is read from ap. The limit of 16 stops the reading when a caller forgets the mark.
std::vector<short> type_codes(int first, va_list ap) {
    std::vector<short> types;
    for (int t = first; t != KOV_ARG_END && types.size() < 16; t = va_arg(ap, int))
        types.push_back(static_cast<short>(t));
    return types;
}

kov_class *new_class(const char *name, kov_method newm, kov_method freem, long size, kov_method menu,
                     std::vector<short> types) {
    // The record has to hold at least the header, because the PluginBox constructor writes into
    // it.
    if (!name || !newm || size < static_cast<long>(sizeof(kov_object))) {
        console_as(name ? name : "class_new",
                   "class_new: a class needs a name, a constructor and a record "
                   "at least as large as the object header");
        return nullptr;
    }
    // Allowed are no arguments, one or two longs, or KOV_ARG_ANY alone. KOV_ARG_ANY followed by a
    // long passes this count but fails in the loop below. call_constructor depends on these
    // limits.
    bool ok = (types.size() == 1 && types[0] == KOV_ARG_ANY) || types.size() <= 2;
    for (short t : types)
        if (t != KOV_ARG_LONG && !(types.size() == 1 && t == KOV_ARG_ANY)) ok = false;
    if (!ok) {
        console_as(name, "class_new: unsupported constructor argument types");
        return nullptr;
    }
    auto c = std::make_unique<kov_class>();
    c->name = name;
    c->ctor = newm;
    c->dtor = freem;
    c->menu = menu;
    c->size = size;
    c->ctor_args = std::move(types);
    std::lock_guard lock(registry().mutex);
    // Held by pointer, so the address given to the plug-in stays good as the vector grows.
    registry().made.push_back(std::move(c));
    return registry().made.back().get();
}

kov_err register_class(symbol *ns, kov_class *c) {
    // Checked before the lock below is taken, since valid_class locks the same mutex.
    if (!ns || !valid_class(c, "class_register")) return KOV_ERR_GENERIC;
    std::lock_guard lock(registry().mutex);
    auto key = std::make_pair(ns, c->name);
    auto it = registry().by_name.find(key);
    if (it != registry().by_name.end()) {
        // Registering the same class again under the same namespace is harmless and adds no second
        // entry to order.
        if (it->second == c) return KOV_ERR_NONE;
        console_as(c->name, std::string("class_register: a class of that name is already registered in ") +
                                ns->s_name);
        return KOV_ERR_GENERIC;
    }
    c->ns = ns;
    registry().by_name[key] = c;
    registry().order.push_back(c);
    return KOV_ERR_NONE;
}

void *alloc_record(kov_class *c) {
    if (!valid_class(c, "kov_zel_object_alloc")) return nullptr;
    PluginBox *box = PluginBox::make(c);
    if (!box) return nullptr;
    void *record = box->record();
    // Lets construct_plugin clean up if the constructor fails. Outside a constructor there is no
    // list, and the record is simply handed out.
    if (constructing) constructing->push_back(record);
    box->state().patcher = current_patcher();
    // A negative offset means kov_zel_class_obex_setup was not called. Otherwise the record's slot
    // gets the address of the box's own store, copied bytewise because the slot is known only by
    // its offset.
    if (c->obex_offset >= 0) {
        void *store = &box->state().store;
        std::memcpy(static_cast<char *>(record) + c->obex_offset, &store, sizeof store);
    }
    return record;
}

void *new_library_object(symbol *cls, const Slots &slots) {
    if (!cls) {
        console(nullptr, "zel_object_new_imp: no class name");
        return nullptr;
    }
    // The two attribute classes are recognised by symbol address and made directly, ahead of the
    // factory lookup.
    if (cls == _zel_sym_zel_attr_offset || cls == _zel_sym_zel_attr_offset_array)
        return make_attr_object(cls == _zel_sym_zel_attr_offset_array, slots);
    if (const LibraryFactory *f = find_native_library_class(cls->s_name)) {
        std::unique_ptr<NativeObject> obj = (*f)(slots);
        if (!obj) {
            console_as(cls->s_name, "the object couldn't be made");
            return nullptr;
        }
        return obj.release()->handle();
    }
    if (const HostModule *m = module_of_library_class(cls->s_name)) {
        if (std::string why = load_module(*m); !why.empty()) {
            console_as(cls->s_name, why);
            return nullptr;
        }
    }
    console(nullptr, std::string("zel_object_new_imp: no library class ") + cls->s_name);
    return nullptr;
}

}  // namespace

extern "C" {

kov_class *class_new(const char *name, kov_method newm, kov_method freem, long size, kov_method menu,
                     long type, ...) noexcept {
    va_list ap;
    // The list is opened and closed here because va_start works only in the variadic function
    // itself; the lambda reads it by reference.
    va_start(ap, type);
    kov_class *c = enter<row("class_new")>(static_cast<kov_class *>(nullptr), [&] {
        return new_class(name, newm, freem, size, menu, type_codes(static_cast<int>(type), ap));
    });
    va_end(ap);
    return c;
}

kov_err class_addmethod(kov_class *c, kov_method m, const char *name, ...) noexcept {
    va_list ap;
    va_start(ap, name);
    kov_err err = enter<row("class_addmethod")>(KOV_ERR_GENERIC, [&] {
        if (!valid_class(c, "class_addmethod")) return KOV_ERR_GENERIC;
        std::vector<short> types = type_codes(va_arg(ap, int), ap);
        // A first code of KOV_ARG_PRIVATE marks the method private; everything else, an empty list
        // included, is direct.
        MethodKind kind =
            !types.empty() && types[0] == KOV_ARG_PRIVATE ? MethodKind::priv : MethodKind::direct;
        return add_method(c, m, name, kind, std::move(types));
    });
    va_end(ap);
    return err;
}

kov_err kov_zel_class_addmethod_defer_low(kov_class *c, kov_method m, const char *name) noexcept {
    return enter<row("kov_zel_class_addmethod_defer_low")>(KOV_ERR_GENERIC, [&] {
        if (!valid_class(c, "kov_zel_class_addmethod_defer_low")) return KOV_ERR_GENERIC;
        return add_method(c, m, name, MethodKind::deferred, {KOV_ARG_ANY});
    });
}

kov_err class_register(symbol *ns, kov_class *c) noexcept {
    return enter<row("class_register")>(KOV_ERR_GENERIC, [&] { return register_class(ns, c); });
}

void kov_zel_class_obex_setup(kov_class *c, long obex_offset) noexcept {
    enter<row("kov_zel_class_obex_setup")>([&] {
        if (!valid_class(c, "kov_zel_class_obex_setup")) return;
        // The slot must begin after the header and end within the record: with 8-byte pointers and
        // a 48-byte record, the largest offset accepted is 40. alloc_record writes there without
        // checking again.
        if (obex_offset < static_cast<long>(sizeof(kov_object)) ||
            obex_offset + static_cast<long>(sizeof(void *)) > c->size) {
            console_as(c->name, "kov_zel_class_obex_setup: the offset lies outside the record");
            return;
        }
        c->obex_offset = obex_offset;
    });
}

void kov_zel_class_wrap_standard(kov_class *c, void *zel_class, long flags) noexcept {
    enter<row("kov_zel_class_wrap_standard")>([&] {
        if (!valid_class(c, "kov_zel_class_wrap_standard")) return;
        // Only notes what was asked for; nothing is built here.
        c->wrapped = true;
        c->zel_class = zel_class;
        c->wrap_flags = flags;
    });
}

void kov_zel_mop_setup_probing(kov_class *c) noexcept {
    enter<row("kov_zel_mop_setup_probing")>([&] {
        if (valid_class(c, "kov_zel_mop_setup_probing")) c->probing = true;
    });
}

void *newinstance(symbol *classname, short ac, atom *av) noexcept {
    // A null class name gives null without a console line, unlike an unknown one.
    return enter<row("newinstance")>(static_cast<void *>(nullptr), [&]() -> void * {
        return classname ? new_box(box_ns(), classname->s_name, atom_span(ac, av)) : nullptr;
    });
}

void *object_new_typed(symbol *ns, symbol *classname, long ac, atom *av) noexcept {
    return enter<row("object_new_typed")>(static_cast<void *>(nullptr), [&]() -> void * {
        return classname ? new_box(ns, classname->s_name, atom_span(ac, av)) : nullptr;
    });
}

// Result objects are freed where the answer was read, so low as well as main.
void freeobject(void *x) noexcept {
    enter<row("freeobject")>([&] { destroy_object(x, "freeobject"); });
}

kov_err object_free(void *x) noexcept {
    return enter_on<row("object_free")>(x, KOV_ERR_GENERIC, [&](HostObject &) {
        // KOV_ERR_NONE doesn't promise that the object is gone: destroy_object refuses host-owned
        // objects and puts off freeing a box whose code is running.
        destroy_object(x, "object_free");
        return KOV_ERR_NONE;
    });
}

void *kov_zel_object_alloc(kov_class *c, symbol *) noexcept {
    return enter<row("kov_zel_object_alloc")>(static_cast<void *>(nullptr), [&] { return alloc_record(c); });
}

// Despite the name the box lives on: it is marked as released and parted from its library object.
// A handle that isn't a plug-in box is ignored.
void kov_zel_object_free(void *x) noexcept {
    enter_on<row("kov_zel_object_free")>(x, [&](HostObject &o) {
        auto *b = o.as_plugin_box();
        if (!b) return;
        b->wrapping_released = true;
        set_library_object(*b, nullptr);
    });
}

void *zel_object_new_imp(void *classname, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6,
                         void *p7, void *p8) noexcept {
    return enter<row("zel_object_new_imp")>(static_cast<void *>(nullptr), [&] {
        return new_library_object(static_cast<symbol *>(classname), Slots{p1, p2, p3, p4, p5, p6, p7, p8});
    });
}

void zel_object_free(void *x) noexcept {
    enter<row("zel_object_free")>([&] { destroy_object(x, "zel_object_free"); });
}

void *kov_zel_obex_zelob_get(void *box) noexcept {
    return enter_on<row("kov_zel_obex_zelob_get")>(box, static_cast<void *>(nullptr),
                                                   [&](HostObject &o) -> void * {
                                                       HostObject *library = o.joined_library();
                                                       return library ? library->handle() : nullptr;
                                                   });
}

}  // extern "C"
