// The output stage: which texture holds the frame, what leaves the left outlet (a texture
// name, or a matrix through the read-back or a synchronous copy), and the setters that keep
// the two output forms exclusive and the node's capture in step with them.
#include <cstdint>

#include "../world/host_calls.h"
#include "../world/symbols.h"
#include "../world/world_object.h"

namespace {

// A null answer from a companion is taken as no name at all, never sent on.
symbol *or_nothing(symbol *s) {
    return s != nullptr ? s : _zel_sym_nothing;
}
bool is_named(symbol *s) {
    return s != nullptr && s != _zel_sym_nothing;
}

symbol *final_pass_name(world_object *x) {
    return or_nothing(static_cast<symbol *>(zel_call(x->node, world_syms.getfinalpassoutname)));
}

int32_t any_output(world_object *x) {
    return (x->output_texture != 0 || x->output_matrix != 0) ? 1 : 0;
}

// The left outlet made for texture (1) or matrix (0) output, unless it already is one.
void retype_left_outlet(world_object *x, int32_t texture) {
    if (x->output_outlet_is_texture == texture) return;
    zel_video_recreate_outlet(x, texture, &x->output_outlet);
    x->output_outlet_is_texture = texture;
}

void send_name(void *outlet, symbol *selector, symbol *name) {
    atom a;
    atom_setsym(&a, name);
    outlet_anything(outlet, selector, 1, &a);
}

void output_matrix_async(world_object *x, symbol *f) {
    zel_attr_setsym(x->asyncread, world_syms.texture, f);
    zel_call(x->asyncread, world_syms.draw);
    symbol *m = zel_attr_getsym(x->asyncread, world_syms.out_name);
    if (is_named(m)) send_name(x->output_outlet, _zel_sym_zel_matrix, m);
}

void output_matrix_sync(world_object *x, symbol *f, atom *fa) {
    void *t = zel_object_findregistered(f);
    void *mx = zel_call(x->matrix_wrapper, world_syms.getmatrix);  // asked even without a texture
    if (t == nullptr || mx == nullptr) return;
    fit_matrix_to_texture(mx, t);
    if (object_method_typed(mx, world_syms.zel_gl_texture, 1, fa, nullptr) != 0) return;
    symbol *w = zel_attr_getsym(x->matrix_wrapper, _zel_sym_name);
    if (is_named(w)) send_name(x->output_outlet, _zel_sym_zel_matrix, w);
}

}  // namespace

// runs on: low. While the node has a final pass its capture is left alone.
void world_set_capture(world_object *x, int32_t on) {
    if (final_pass_name(x) == _zel_sym_nothing) object_attr_setlong(x->node, gensym("capture"), on);
    object_attr_setlong(x->output_cornerpin, world_syms.enable, on);
}

// runs on: main, low (attribute setter of output_texture and capture)
kov_err output_texture_set(world_object *x, void *, int32_t argc, atom *argv) {
    if (!has_values(argc, argv)) return 0;
    const auto v = static_cast<int32_t>(zel_atom_getlong(argv));
    if (v != x->output_texture) {
        const bool had_matrix = x->output_matrix != 0;
        x->output_texture = v;
        if (had_matrix && v != 0) {
            x->output_matrix = 0;
            object_attr_touch(x, gensym("output_matrix"));
        }
        world_set_capture(x, any_output(x));
    }
    // Also when the value did not change: an outlet left a matrix outlet by
    // enable_cornerpin is turned into a texture outlet here.
    if (x->output_texture != 0) retype_left_outlet(x, 1);
    return 0;
}

// runs on: main, low (attribute setter)
kov_err output_matrix_set(world_object *x, void *, int32_t argc, atom *argv) {
    if (!has_values(argc, argv)) return 0;
    const auto v = static_cast<int32_t>(zel_atom_getlong(argv));
    if (v != x->output_matrix) {
        x->output_matrix = v;
        if (v != 0 && x->output_texture != 0) {
            x->output_texture = 0;
            object_attr_touch(x, gensym("output_texture"));
        }
        world_set_capture(x, any_output(x));
        if (x->matrix_wrapper == nullptr)
            x->matrix_wrapper = new_companion(ZEL_CLASS_MATRIX_WRAPPER, zel_symbol_unique());
    }
    if (x->output_matrix != 0) retype_left_outlet(x, 0);
    return 0;
}

// runs on: main, low (attribute setter). Switching on with no output form turns texture output
// on; the left outlet keeps its type until output_texture_set next runs.
kov_err enable_cornerpin_set(world_object *x, void *, int32_t argc, atom *argv) {
    if (!has_values(argc, argv)) return 0;
    const auto v = static_cast<int32_t>(zel_atom_getlong(argv));
    if (v == x->enable_cornerpin) return 0;
    x->enable_cornerpin = v;
    object_attr_setlong(x->output_cornerpin, gensym("enable_mouse"), v);
    object_attr_setlong(x->output_cornerpin, gensym("drawcorners"), v);
    if (x->enable_cornerpin != 0 && x->output_matrix == 0 && x->output_texture == 0) {
        x->output_texture = 1;
        world_set_capture(x, 1);
        object_attr_touch(x, gensym("output_texture"));
    }
    return 0;
}

// runs on: low, as the last drawing step of world_draw.
void world_output_frame(world_object *x) {
    symbol *a = final_pass_name(x);
    symbol *f = _zel_sym_nothing;
    if (a != _zel_sym_nothing) {
        object_attr_setlong(x->output_cornerpin, world_syms.enable, 1);
        f = a;
    } else if (any_output(x)) {
        f = or_nothing(object_attr_getsym(x->node, world_syms.out_name));
    } else if (x->last_output_name != _zel_sym_nothing) {
        world_set_capture(x, 0);  // once, on the first frame after one that had a name
    }
    x->last_output_name = f;
    if (f == _zel_sym_nothing) return;

    atom fa;
    atom_setsym(&fa, f);
    if (x->output_texture != 0) {
        outlet_anything(x->output_outlet, world_syms.zel_gl_texture, 1, &fa);
    } else if (x->matrix_wrapper != nullptr && x->output_matrix != 0) {
        if (x->matrix_mode_async != 0)
            output_matrix_async(x, f);
        else
            output_matrix_sync(x, f, &fa);
    }
    object_method_typed(x->output_cornerpin, world_syms.zel_gl_texture, 1, &fa, nullptr);
}

// runs on: low. Always four planes of char, shaped after the texture.
void fit_matrix_to_texture(void *mx, void *texture) {
    matrix_info info{};
    zel_call(mx, _zel_sym_getinfo, &info);
    const auto w = static_cast<int32_t>(zel_attr_getlong(texture, world_syms.width));
    const auto h = static_cast<int32_t>(zel_attr_getlong(texture, world_syms.height));
    const auto d = static_cast<int32_t>(zel_attr_getlong(texture, world_syms.depth));
    info.dimcount = d > 1 ? 3 : (h > 1 ? 2 : 1);
    info.type = _zel_sym_char;
    info.dim[0] = w;
    info.dim[1] = h;
    info.dim[2] = d;
    info.planecount = 4;
    zel_call(mx, _zel_sym_setinfo, &info);
}

void *world_getoutputmess(world_object *x) {
    symbol *selector = nullptr;
    symbol *name = nullptr;
    if (x->output_texture != 0) {
        selector = world_syms.zel_gl_texture;
        name = x->last_output_name;
    } else if (x->matrix_wrapper != nullptr && x->output_matrix != 0) {
        selector = _zel_sym_zel_matrix;
        name = x->matrix_mode_async != 0 ? zel_attr_getsym(x->asyncread, world_syms.out_name)
                                         : zel_attr_getsym(x->matrix_wrapper, _zel_sym_name);
        if (!is_named(name)) return nullptr;
    } else {
        return nullptr;
    }
    atom av[2];
    atom_setsym(&av[0], selector);
    atom_setsym(&av[1], name);
    return atomarray_new(2, av);
}
