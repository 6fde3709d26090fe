// The name registry and its listeners, for the host's own C++ code. The C entries of
// include/kov/zel_api.h are thin forwarders to these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kov/kov_types.h"
#include "kovhost/api/object.hpp"

namespace kov::zel {

// zel_object_register, zel_object_unregister, zel_object_findregistered and
// zel_symbol_unique for the host's own code, which has made their entry's checks already.
// x under name: answers x, or the object that already holds name, or null for no name.
void *register_name(void *x, symbol *name);
void unregister(const void *x);
void *registered_handle(symbol *name);  // null when nothing holds name
symbol *unique_name();                  // a name nothing holds or listens under
// The object registered under name, or null.
HostObject *find_registered(symbol *name);
// The object registered under name, if it is of type T.
template <class T>
T *find_registered_as(symbol *name) {
    return dynamic_cast<T *>(find_registered(name));
}
// A sender's name and listeners as last looked up, kept by a companion that notifies at
// every frame: looked up again only once the registry has changed.
struct KeptListeners {
    uint64_t generation = 0;  // the registry's when looked up; 0 before
    symbol *name = nullptr;   // null: the sender is not registered
    // The listeners in attach order: the usual one or two in place, so that a frame's
    // notification reads no block of its own.
    std::span<void *const> listeners() const {
        return count <= kInPlace ? std::span<void *const>(in_place, count) : std::span<void *const>(more);
    }
    void keep(const std::vector<void *> &list);

  private:
    static constexpr size_t kInPlace = 2;
    size_t count = 0;
    void *in_place[kInPlace] = {};
    std::vector<void *> more;
};
// zel_object_notify from a host object about itself: the same checks and order, without
// looking up the sender it already is, nor (with kept) its listeners while nothing changed.
kov_err notify_listeners(HostObject &sender, symbol *msg, void *data, KeptListeners *kept = nullptr);
// Moves on whenever a name is registered, unregistered or forgotten, or a listener attached
// or detached.
uint64_t registry_generation();
// The listeners attached under name, in attach order.
std::vector<void *> listeners_of(symbol *name);
// Gives back a name zel_symbol_unique handed out, once the object it named is gone: the name
// is handed out again when nothing holds it and nothing listens under it, so that making and
// freeing objects does not grow the symbol table. Any other name is left alone.
void release_unique_name(symbol *name);
// Every name listener is attached under.
std::vector<symbol *> names_listened_by(const void *listener);
// Whether listener is attached under any name; allocates nothing.
bool is_listening(const void *listener);
// How many listeners are attached, under all names together.
std::size_t attachment_count();
// The name x is registered under, or null.
symbol *registered_name(const void *handle);
// Drops every trace of handle from the registry: its name and its place in every listener
// list. Objects call it as they are freed, so a name is never left pointing at freed memory.
void forget(const void *handle);

}  // namespace kov::zel
