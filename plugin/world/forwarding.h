// What zel.world passes on to a companion without keeping anything itself: the attribute
// accessors that forward under the attribute's own name and the send messages, each one shared
// template instantiated per companion, so the rows below say only which companion a name reaches.
#pragma once

#include <cstdint>

#include "kov/kov.h"
#include "world_object.h"

using attr_getter = kov_err (*)(world_object *, void *, int32_t *, atom **);
using attr_setter = kov_err (*)(world_object *, void *, int32_t, atom *);
using send_handler = void (*)(world_object *, symbol *, long, atom *);

// The name the attribute object was registered under, so that one accessor pair can serve
// several attributes of the same companion.
inline symbol *attr_name(void *attr) {
    return static_cast<symbol *>(object_method_imp(attr, _zel_sym_getname, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
}

// runs on: main, low. The companion fills or allocates the caller's count and array by the
// getter protocol; its error is not passed back.
template <void *world_object::*Companion>
kov_err forward_own_name_get(world_object *x, void *attr, int32_t *ac, atom **av) {
    object_attr_getvalueof(x->*Companion, attr_name(attr), ac, av);
    return KOV_ERR_NONE;
}

// runs on: main, low. The list goes on exactly as received, an empty one included.
template <void *world_object::*Companion>
kov_err forward_own_name_set(world_object *x, void *attr, int32_t ac, atom *av) {
    object_attr_setvalueof(x->*Companion, attr_name(attr), ac, av);
    return KOV_ERR_NONE;
}

// runs on: low (deferred methods). The handler's own selector only picks the companion; the
// message passed on is the first argument, and the answer leaves the dump-out.
template <void *world_object::*Companion>
void world_send_to(world_object *x, symbol *, long argc, atom *argv) {
    world_send(x->*Companion, argc, argv, x->dumpout_outlet);
    // "name" renames the companion: the instance listens to the two it hears under their names.
    if constexpr (Companion == &world_object::render || Companion == &world_object::phys_world)
        if (argc > 0 && argv && atom_getsym(&argv[0]) == _zel_sym_name) world_follow_names(x);
}

// ---- forwarded under the attribute's own name: one getter and setter per companion ----
inline constexpr attr_getter preserve_aspect_get = forward_own_name_get<&world_object::input_cornerpin>;
inline constexpr attr_setter preserve_aspect_set = forward_own_name_set<&world_object::input_cornerpin>;
inline constexpr attr_getter node_attr_get = forward_own_name_get<&world_object::node>;
inline constexpr attr_setter node_attr_set = forward_own_name_set<&world_object::node>;
inline constexpr attr_getter ortho_get = forward_own_name_get<&world_object::render>;
inline constexpr attr_setter ortho_set = forward_own_name_set<&world_object::render>;
inline constexpr attr_getter window_attr_get = forward_own_name_get<&world_object::window>;
inline constexpr attr_setter window_attr_set = forward_own_name_set<&world_object::window>;

// ---- the send messages: one per companion ("sendcornerpin" reaches the corner-pin in the
// window's context, which shows the node's captured output) ----
inline constexpr send_handler world_sendwindow = world_send_to<&world_object::window>;
inline constexpr send_handler world_sendrender = world_send_to<&world_object::render>;
inline constexpr send_handler world_sendnode = world_send_to<&world_object::node>;
inline constexpr send_handler world_sendphys = world_send_to<&world_object::phys_world>;
inline constexpr send_handler world_sendcornerpin = world_send_to<&world_object::output_cornerpin>;
inline constexpr send_handler world_sendhandle = world_send_to<&world_object::handle>;
