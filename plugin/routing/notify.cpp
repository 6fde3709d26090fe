// Calls that reach zel.world from its companions and the host rather than from a patch:
// notifications, assistance texts, file usage, and the window owner's name calls.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "../world/host_calls.h"
#include "../world/symbols.h"
#include "../world/world_object.h"

namespace {

constexpr int32_t kEscapeKey = 27;

// Escape toggles the window's full-screen mode. A sender that gives no key information, or
// says it holds too little for a key code, is ignored. A sender that fills in only the array
// leaves the count unknown and is trusted to give the usual two atoms.
void on_keydown(world_object *x, void *sender) {
    constexpr int32_t kCountUnknown = -1;
    atom *info = nullptr;
    int32_t count = kCountUnknown;
    zel_call(sender, world_syms.get_key_info, &info, &count);
    if (info == nullptr || (count != kCountUnknown && count < 2)) return;
    if (static_cast<int32_t>(zel_atom_getlong(&info[1])) != kEscapeKey) return;
    const auto on = static_cast<int32_t>(object_attr_getlong(x->window, world_syms.fullscreen));
    object_attr_setlong(x->window, world_syms.fullscreen, on == 0 ? 1 : 0);
    object_attr_touch(x, world_syms.fullscreen);
}

// The window swaps every frame; only a move is announced. NaN never compares equal, so it
// always counts as a move; a coordinate the window did not give counts as unchanged.
void on_swap(world_object *x) {
    float pos[2] = {x->window_pos[0], x->window_pos[1]};
    const long got = zel_attr_getfloat_array(kov_zel_obex_zelob_get(x->window), world_syms.pos, 2, pos);
    bool moved = false;
    for (long i = 0; i < got && i < 2; ++i)
        if (!(pos[i] == x->window_pos[i])) moved = true;
    if (!moved) return;
    object_attr_touch(x, world_syms.rect);
    object_attr_touch(x, world_syms.windowposition);
    x->window_pos[0] = pos[0];
    x->window_pos[1] = pos[1];
}

void on_reshape(world_object *x) {
    object_attr_touch(x, world_syms.rect);
    object_attr_touch(x, world_syms.size);
    object_attr_touch(x, world_syms.windowposition);
    zel_attr_getfloat_array(kov_zel_obex_zelob_get(x->window), world_syms.pos, 2, x->window_pos);
}

// A companion's message to show: the data's first atom is the selector, the rest its
// arguments.
void on_typedmess(world_object *x, void *data) {
    int32_t ac = 0;
    atom *av = nullptr;
    object_getvalueof(data, &ac, &av);
    if (ac > 0 && av != nullptr)
        kov_zel_obex_dumpout(x, zel_atom_getsym(&av[0]), outlet_count(ac - 1), ac > 1 ? av + 1 : nullptr);
    // An empty value may still come in an allocated array; it is ours either way.
    if (av != nullptr) sysmem_freeptr(av);
}

}  // namespace

// runs on: main, low (a private method, called by the companion as it notifies, which it may
// only do from main or low). Which object sent the
// message is not looked at.
kov_err world_notify(world_object *x, symbol *, symbol *msg, void *sender, void *data) {
    if (msg == world_syms.init) {
        kov_zel_obex_dumpout(x, world_syms.init, 0, nullptr);
    } else if (msg == world_syms.keydown && x->esc_fullscreen != 0) {
        on_keydown(x, sender);
    } else if (msg == world_syms.swap) {
        on_swap(x);
    } else if (msg == world_syms.reshape) {
        on_reshape(x);
    } else if (msg == world_syms.typedmess && data != nullptr) {
        on_typedmess(x, data);
    }
    return KOV_ERR_NONE;
}

// runs on: any. The buffer is the host's; every text fits in 36 characters.
void world_assist(world_object *, void *, long m, long a, char *s) {
    const auto kind = static_cast<int32_t>(m);
    const auto index = static_cast<int32_t>(a);
    const char *text = nullptr;
    if (kind == 1) {
        if (index == 0) text = "messages to this 3d object";
    } else if (index == 0) {
        text = "texture or matrix output if enabled";
    } else if (index == 1) {
        text = "render draw bang";
    } else {
        text = "dumpout";
    }
    if (text != nullptr) std::memcpy(s, text, std::strlen(text) + 1);
}

// runs on: main. The companion classes the world makes, as the files it depends on.
void world_fileusage(world_object *, void *w) {
    for (const char *file : {KOV_BOX_WINDOW, KOV_BOX_RENDER, KOV_BOX_CORNERPIN, KOV_BOX_PHYS_WORLD,
                             KOV_BOX_HANDLE, KOV_BOX_ASYNCREAD})
        fileusage_addfilename(w, 0, file);
}

// runs on: main, low (it attaches to a name). The world owns the window on the host side, so calls meant for
// the window's owner arrive here: follow the window's name, then pass the call on to its previous owner.
void *world_attach_name(world_object *x) {
    x->context_name = object_attr_getsym(x->window, _zel_sym_name);
    zel_object_attach(x->context_name, x);
    if (x->window_wrapper == nullptr) return nullptr;
    return obj_call(x->window_wrapper, gensym("attach_name"));
}

// runs on: main, low (it detaches). Stops listening under the stored name; the window may already have
// another.
void *world_detach_name(world_object *x) {
    zel_object_detach(x->context_name, x);
    if (x->window_wrapper == nullptr) return nullptr;
    return obj_call(x->window_wrapper, gensym("detach_name"));
}

// runs on: any.
void *world_get_phys_world(world_object *x) {
    return x->phys_world;
}
