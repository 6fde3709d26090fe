// The host's model of an object. Every pointer the host hands out (boxes, library-side
// objects, attribute objects, outlets, clocks, result objects) is the address of a
// kov_object header whose o_impl points at the HostObject behind it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kov/kov.h"

namespace kov {

// The atoms a C caller passed as a count and an array: none when either is missing.
inline std::span<atom> atom_span(long ac, atom *av) {
    return {av, av && ac > 0 ? static_cast<size_t>(ac) : 0};
}

struct ObjectState;  // outlets, extension store, dump-out, patcher: kovhost/api/object_state.hpp
class PluginBox;     // kovhost/api/classes.hpp
class Outlet;        // kovhost/api/outlets.hpp

inline constexpr uintptr_t kObjectMagic = 0x6b6f766f626a3031ULL;  // "kovobj01"

using Slots = std::array<void *, 8>;

// On a 64-byte boundary, so that the live check can name every object's address (and a
// native object's header, 16 bytes in) with one bit per 64 bytes; see live_bits.hpp.
class alignas(64) HostObject {
  public:
    explicit HostObject(std::string class_name);
    virtual ~HostObject();
    HostObject(const HostObject &) = delete;
    HostObject &operator=(const HostObject &) = delete;

    // Every object on a 64-byte boundary, from the object arena or, when larger than it serves
    // or under the address sanitizer, from malloc (line_aligned.hpp).
    static void *operator new(std::size_t size);
    static void *operator new(std::size_t size, std::align_val_t);
    static void operator delete(void *p);
    static void operator delete(void *p, std::align_val_t);

    // The pointer handed across the C boundary.
    virtual kov_object *handle() = 0;
    const std::string &class_name() const;
    // "zel_gl_render#1": class name and a per-class serial; or the name a script gave it.
    const std::string &trace_name() const;
    void set_trace_name(std::string n);

    // Dispatch. Each answers KOV_ERR_GENERIC (typed, attributes) or sets *understood = false
    // (imp) when the object has no such method or attribute.
    virtual kov_err call_typed(symbol *sel, std::span<atom> args, atom *result);
    virtual void *call_imp(symbol *sel, const Slots &slots, bool *understood);
    // Getter protocol (getter.hpp): *ac 0 or *av null asks for a new array, else fill in place.
    virtual kov_err attr_get(symbol *name, int32_t *ac, atom **av);
    virtual kov_err attr_set(symbol *name, std::span<atom> value);
    virtual bool has_attr(symbol *name) const;
    // object_getvalueof: result objects and atom arrays.
    virtual kov_err get_value(int32_t *ac, atom **av);

    // What the host keeps for every object: outlets, extension store, dump-out, patcher.
    ObjectState &state() { return *state_; }
    // The library object joined to this box (set_library_object), or null. A class that
    // holds it among its own fields answers from there: a wrapper asks for it every frame,
    // and the state block would be a line of its own.
    virtual HostObject *joined_library();

    // The two kinds every message and outlet send asks about, answered by a virtual call:
    // a dynamic_cast that fails walks the whole hierarchy comparing type names.
    virtual PluginBox *as_plugin_box() { return nullptr; }
    virtual Outlet *as_outlet() { return nullptr; }
    // How many inlets cords may arrive at: one, 0, unless the class takes messages on more
    // (what arrives where is arriving_inlet(), outlets.hpp).
    virtual int inlet_count() const { return 1; }

  protected:
    kov_object &native_header() { return native_header_; }

  private:
    friend void register_handle(const void *handle, HostObject *obj);
    friend void unregister_handle(const void *handle);
    friend HostObject *find_live(const void *handle);

    // The live check reads these two beside the vtable pointer, in the object's first line.
    // The handle this object was last registered under while that registration holds: a
    // header whose o_impl names this object is its live header only if the addresses agree.
    std::atomic<const void *> live_handle_{nullptr};
    // A native object's header, 16 bytes in; a plug-in box's header is its record, and this
    // one stays unused.
    kov_object native_header_{};

    // Everything else the host keeps for an object, names included, is in its own block:
    // none of it is read on a frame's path, so a subclass's first fields share line 0.
    std::unique_ptr<ObjectState> state_;
};

// Quiet lookup in the live table: null for anything that is not a live handle.
HostObject *find_live(const void *handle);
// The console report for a handle find_live refused; always null.
HostObject *report_not_live(const void *p, const char *caller);
// The HostObject behind a handle, or null (and a console report) for a pointer that is
// not a live host object.
inline HostObject *from_handle(const void *p, const char *caller) {
    if (HostObject *o = find_live(p)) return o;
    return report_not_live(p, caller);
}

// Called as any object's handle goes, with the name the trace knew it by: lower layers that
// keep pointers to objects (the name registry's listeners) drop them here, so that nothing is
// ever sent to a freed object.
using FreeHook = void (*)(const void *handle, const std::string &trace_name);
void add_free_hook(FreeHook hook);

// What `kovhost ref` shows of a host class, from one of its objects as made: its messages,
// and its attributes with their types and first values.
struct NativeReference {
    struct Attribute {
        std::string name, type;  // type: long, float64, symbol or object
        std::vector<atom> value;
    };
    std::vector<std::string> methods;
    std::vector<Attribute> attributes;
};

// An object implemented by the host in C++ (companions, attribute objects, result objects).
class NativeObject : public HostObject {
  public:
    explicit NativeObject(std::string class_name);
    ~NativeObject() override;
    kov_object *handle() override { return &native_header(); }
    // Adds its messages and attributes to out; by default it has none to show.
    virtual void describe(NativeReference &out) const { (void)out; }
};

// Native classes, made by name: in the box namespace ("zel.window", "zel.gl.render"...) for
// object_new_typed/newinstance, or library-side ("zel_gl_node"...) for zel_object_new_imp.
using BoxFactory = std::function<std::unique_ptr<NativeObject>(std::span<atom> args)>;
using LibraryFactory = std::function<std::unique_ptr<NativeObject>(const Slots &slots)>;
void register_native_box_class(std::string_view name, BoxFactory make);
void register_native_library_class(std::string_view name, LibraryFactory make);

// Box wrappers join a box to its library-side object (kov_zel_obex_zelob_get).
void set_library_object(HostObject &box, HostObject *library_object);

// Objects handed across the C boundary are freed by whoever holds their handle
// (object_free, freeobject, zel_object_free delete them). An object the host keeps for
// itself (a companion's inner object, a registered matrix) is marked so that a stray free
// is reported instead of deleting it.
void set_host_owned(HostObject &obj, bool owned = true);

// A console line: "NAME: message" on standard error, also kept for tests.
void console(const HostObject *who, std::string_view message);

}  // namespace kov
