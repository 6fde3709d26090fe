// Attribute accessors of zel.world with logic of their own: forwarded under a fixed name, the
// node's dim, the two drawing-context names, and the values stored and propagated to several
// companions (the accessors shared by a companion's attributes are in world/forwarding.h).
#include <algorithm>
#include <initializer_list>

#include "../world/host_calls.h"
#include "../world/symbols.h"
#include "../world/world_object.h"

namespace {

// The companion fills or allocates the caller's count and array by the getter protocol; its
// error is not passed back.
kov_err forward_get(void *companion, symbol *name, int32_t *ac, atom **av) {
    object_attr_getvalueof(companion, name, ac, av);
    return KOV_ERR_NONE;
}

// The list goes on exactly as received, an empty one included.
kov_err forward_set(void *companion, symbol *name, int32_t ac, atom *av) {
    object_attr_setvalueof(companion, name, ac, av);
    return KOV_ERR_NONE;
}

}  // namespace

// ---- forwarded under a fixed name ---- runs on: main, low, all of them

// Answers what the renderer draws into, which may differ from context_name.
kov_err drawto_get(world_object *x, void *, int32_t *ac, atom **av) {
    return forward_get(x->render, world_syms.drawto, ac, av);
}

kov_err phys_worldname_get(world_object *x, void *, int32_t *ac, atom **av) {
    return forward_get(x->phys_world, _zel_sym_name, ac, av);
}

// The instance listens to the physics world under its name, so it moves along with the name.
kov_err phys_worldname_set(world_object *x, void *, int32_t ac, atom *av) {
    kov_err e = forward_set(x->phys_world, _zel_sym_name, ac, av);
    world_follow_names(x);
    return e;
}

kov_err windowposition_get(world_object *x, void *, int32_t *ac, atom **av) {
    return forward_get(x->window, world_syms.pos, ac, av);
}

kov_err windowposition_set(world_object *x, void *, int32_t ac, atom *av) {
    return forward_set(x->window, world_syms.pos, ac, av);
}

// ---- dim ---- runs on: main, low

// A caller's own array is filled only as far as its count says, so a one-atom array is
// never written past.
kov_err dim_get(world_object *x, void *, int32_t *ac, atom **av) {
    int32_t fill = 2;
    if (*ac == 0 || *av == nullptr) {
        *av = static_cast<atom *>(zel_getbytes(2 * sizeof(atom)));
        if (*av == nullptr) {
            *ac = 0;
            return KOV_ERR_OUT_OF_MEMORY;
        }
        *ac = 2;
    } else {
        fill = std::clamp(*ac, int32_t{0}, int32_t{2});
    }
    atom_long pair[2] = {0, 0};
    zel_attr_getlong_array(x->node, _zel_sym_dim, 2, pair);
    for (int32_t i = 0; i < fill; ++i) zel_atom_setlong(&(*av)[i], pair[i]);
    return KOV_ERR_NONE;
}

// Values switch the node's own sizing off and give it a fixed size, missing values taking
// the defaults (not the previous ones); no values hand the sizing back to the node.
kov_err dim_set(world_object *x, void *, int32_t ac, atom *av) {
    symbol *const adapt = gensym("adapt");
    atom_long pair[2] = {640, 480};
    if (has_values(ac, av)) {
        const int32_t n = std::clamp(ac, int32_t{0}, int32_t{2});
        for (int32_t i = 0; i < n; ++i) pair[i] = zel_atom_getlong(&av[i]);
        zel_attr_setlong(x->node, adapt, 0);
        zel_attr_setlong_array(x->node, _zel_sym_dim, 2, pair);
    } else {
        zel_attr_setlong(x->node, adapt, 1);
    }
    return KOV_ERR_NONE;
}

// ---- the two drawing-context names ---- runs on: main, low

// Moves the window and everything drawing into the window's context; sent again even when
// unchanged, so a companion renamed behind our back is brought back in line. The window is
// renamed before context_name changes: renaming it calls our detach_name, which must detach
// from the name we are listening under, not from the new one.
kov_err drawto_set(world_object *x, void *, int32_t ac, atom *av) {
    if (!has_values(ac, av)) return KOV_ERR_NONE;
    symbol *const s = atom_getsym(&av[0]);
    // No name (a number, an empty symbol) is none the window can take: the instance listens
    // under the window's name, which must stay the one context_name says.
    if (s == nullptr || s == _zel_sym_nothing) return KOV_ERR_NONE;
    object_attr_setsym(x->window, _zel_sym_name, s);
    // The window may refuse a name another object holds (its rename, which reaches
    // world_attach_name, then never happened): the instance listens under, and everything
    // draws into, the name the window has.
    if (x->context_name != s) x->context_name = object_attr_getsym(x->window, _zel_sym_name);
    for (void *companion : {x->render, x->node, x->output_cornerpin, x->asyncread})
        object_attr_setsym(companion, world_syms.drawto, x->context_name);
    return KOV_ERR_NONE;
}

// Renames the root node; the window shows the name as its title, and what draws into the
// node follows it. The window's own name is left alone.
kov_err name_set(world_object *x, void *, int32_t ac, atom *av) {
    if (!has_values(ac, av)) return KOV_ERR_NONE;
    symbol *const s = atom_getsym(&av[0]);
    if (s != x->name) {
        object_attr_setsym(x->window, gensym("title"), s);
        object_attr_setsym(x->node, _zel_sym_name, s);
        for (void *companion : {x->phys_world, x->input_cornerpin, x->handle})
            object_attr_setsym(companion, world_syms.drawto, s);
    }
    x->name = s;
    return KOV_ERR_NONE;
}

// ---- stored and propagated ---- runs on: main, low

kov_err fsaa_set(world_object *x, void *, int32_t ac, atom *av) {
    if (!has_values(ac, av)) return KOV_ERR_NONE;
    symbol *const fsaa = gensym("fsaa");
    x->fsaa = static_cast<int32_t>(atom_getlong(&av[0]));
    object_attr_setlong(x->node, fsaa, x->fsaa);
    object_attr_setlong(x->window, fsaa, x->fsaa);
    return KOV_ERR_NONE;
}

// Fewer than four values keep the stored rest (alpha stays 1.0 for an RGB list); both
// companions always get all four.
kov_err erase_color_set(world_object *x, void *, int32_t ac, atom *av) {
    if (!has_values(ac, av)) return KOV_ERR_NONE;
    symbol *const erase_color = gensym("erase_color");
    for (long i = 0; i < 4; ++i) atom_arg_getfloat(&x->erase_color[i], i, ac, av);
    object_attr_setfloat_array(x->render, erase_color, 4, x->erase_color);
    object_attr_setfloat_array(x->node, erase_color, 4, x->erase_color);
    return KOV_ERR_NONE;
}

// Only a change reaches the handle, so a handle switched directly is not overridden by
// setting the same value again.
kov_err auto_handle_set(world_object *x, void *, int32_t ac, atom *av) {
    if (!has_values(ac, av)) return KOV_ERR_NONE;
    const int32_t v = static_cast<int32_t>(zel_atom_getlong(&av[0]));
    if (v != x->auto_handle) {
        x->auto_handle = v;
        object_attr_setlong(x->handle, world_syms.enable, v);
    }
    return KOV_ERR_NONE;
}
