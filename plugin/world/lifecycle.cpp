// Making and freeing a zel.world instance: the window, the seven library-side companions,
// the two drawing-context names that tie them together, the clock and the queue element.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#include "host_calls.h"
#include "symbols.h"
#include "world_object.h"

namespace {

// The renderer's and the physics world's names may be missing; there is nothing to listen to then.
void attach(symbol *name, world_object *x) {
    if (name) zel_object_attach(name, x);
}
void detach(symbol *name, world_object *x) {
    if (name) zel_object_detach(name, x);
}

// ---- the companions made after the renderer and the node, in the order they are made ----

// The drawing context a companion is made in: the window's, the node's, or none.
enum class made_in { window_context, node, nothing };

// One attribute a companion is given once made: a long, or the node's name.
struct preset {
    const char *attr = nullptr;  // null ends a row's list
    atom_long value = 0;
    bool node_name = false;
};
constexpr preset node_name_as(const char *attr) {
    return {attr, 0, true};
}

struct companion_row {
    void *world_object::*field;
    const char *class_name;
    made_in context;
    std::array<preset, 5> presets;
};

// clang-format off
constexpr companion_row world_companions[] = {
    {&world_object::phys_world,       ZEL_CLASS_PHYS_WORLD, made_in::nothing,
     {node_name_as("drawto"), {"enable", 0}, {"maxsubsteps", 5}}},
    {&world_object::input_cornerpin,  ZEL_CLASS_CORNERPIN,  made_in::node,
     {{{"enable", 0}, {"layer", -1000}, {"enable_mouse", 0}, {"drawcorners", 0}, {"preserve_aspect", 1}}}},
    {&world_object::output_cornerpin, ZEL_CLASS_CORNERPIN,  made_in::window_context,
     {{{"enable", 0}, {"layer", -1000}, {"enable_mouse", 0}, {"drawcorners", 0}}}},
    {&world_object::handle,           ZEL_CLASS_HANDLE,     made_in::node,
     {{{"auto_handle", 1}, {"enable", 0}}}},
    {&world_object::asyncread,        ZEL_CLASS_ASYNCREAD,  made_in::window_context,
     {{{"automatic", 0}}}},
};
// clang-format on

// Every row is made and given its presets before any is checked, as one step of world_new.
bool make_companions(world_object *x) {
    bool all = true;
    for (const companion_row &r : world_companions) {
        symbol *const context = r.context == made_in::window_context ? x->context_name
                                : r.context == made_in::node         ? x->name
                                                                     : _zel_sym_nothing;
        void *const c = new_companion(r.class_name, context);
        x->*r.field = c;
        for (const preset &p : r.presets) {
            if (!p.attr) break;
            if (p.node_name)
                zel_attr_setsym(c, gensym(p.attr), x->name);
            else
                zel_attr_setlong(c, gensym(p.attr), p.value);
        }
        all = all && c != nullptr;
    }
    return all;
}

// Pre-scan of the creation arguments for what must be known before the window and the left
// outlet exist. Values are read where they stand: the scan goes on at the next atom, so a
// keyword's value is examined as a keyword too (and never matches one unless it is one).
void scan_creation_args(world_object *x, long argc, atom *argv, atom (&rect)[4]) {
    symbol *visible = gensym("@visible");
    symbol *rect_kw = gensym("@rect");
    symbol *output_texture = gensym("@output_texture");
    symbol *capture = gensym("@capture");
    for (long k = 0; k < argc; ++k) {
        symbol *s = zel_atom_getsym(&argv[k]);
        if (s == visible && k + 1 < argc) {
            x->initial_visible = static_cast<int32_t>(zel_atom_getlong(&argv[k + 1]));
        } else if (s == rect_kw && k + 4 < argc) {
            std::copy(argv + k + 1, argv + k + 5, rect);
        } else if ((s == output_texture || s == capture) && k + 1 < argc) {
            x->output_outlet_is_texture = static_cast<int32_t>(zel_atom_getlong(&argv[k + 1])) > 0 ? 1 : 0;
        }
    }
}

// Stops listening under every name world_new attached the instance to.
void detach_all(world_object *x) {
    detach(x->render_listened, x);
    detach(x->phys_listened, x);
    x->render_listened = x->phys_listened = nullptr;
    detach(x->context_name, x);
}

// Listens to companion under its present name, having stopped under the one stored.
void follow(world_object *x, void *companion, symbol *world_object::*listened) {
    symbol *const now = companion ? zel_attr_getsym(companion, _zel_sym_name) : nullptr;
    if (now == x->*listened) return;
    detach(x->*listened, x);
    attach(now, x);
    x->*listened = now;
}

// Frees what the instance owns, in world_free's order; a companion never made is skipped.
void free_owned(world_object *x) {
    // No frame may start once the companions it uses begin to go.
    if (x->clock) object_free(x->clock);
    if (x->qelem) qelem_free(x->qelem);

    if (x->window) {
        obj_call(x->window, gensym("replacedumpout"), nullptr);
        object_free(x->window);
    }
    for (void *companion : {x->render, x->node, x->input_cornerpin, x->output_cornerpin, x->phys_world,
                            x->handle, x->asyncread, x->matrix_wrapper})
        if (companion) zel_object_free(companion);
}

// A step of world_new failed: everything made so far is freed, and the host, seeing null,
// frees the record with its outlets.
void *give_up(world_object *x) {
    detach_all(x);
    free_owned(x);
    return nullptr;
}

// The record's own values before anything is made.
void set_defaults(world_object *x) {
    std::atomic_ref<int32_t>(x->enable).store(0, std::memory_order_relaxed);
    x->displaylink = 0;
    x->interval = 17;
    std::atomic_ref<double>(x->period_ms).store(1000.0 / 60.0, std::memory_order_relaxed);
    x->fps = 60.0f;
    x->fsaa = 0;
    x->erase_color[0] = x->erase_color[1] = x->erase_color[2] = 0.2f;
    x->erase_color[3] = 1.0f;
    x->output_texture = 0;
    x->output_matrix = 0;
    x->physics_armed = 0;
    x->enable_cornerpin = 0;
    x->auto_handle = 0;
    x->esc_fullscreen = 1;
    x->matrix_mode_async = 1;
    x->high_res = 0;
    x->window_pos[0] = x->window_pos[1] = 0.0f;
    x->matrix_wrapper = nullptr;
    x->drawbang = world_syms.prerender;
}

// A leading plain symbol names the world; it is not an attribute argument, so it is taken off
// the list. _zel_sym_nothing when there is none.
symbol *take_leading_name(long &argc, atom *&argv) {
    symbol *leading_name = _zel_sym_nothing;
    long plain = kov_zel_attr_args_offset(static_cast<short>(std::min<long>(argc, SHRT_MAX)), argv);
    if (plain != 0 && argc > 0) {
        zel_atom_arg_getsym(&leading_name, 0, plain, argv);
        if (!leading_name) leading_name = _zel_sym_nothing;
        if (leading_name != _zel_sym_nothing) {
            --argc;
            ++argv;
        }
    }
    return leading_name;
}

// The window box, taken over so that the instance stands in for its own host-side owner and
// what it sends leaves the world's dump-out; false when it or its name is missing.
bool make_window(world_object *x, atom (&rect)[4]) {
    x->window = object_new_typed(_zel_sym_box, gensym(KOV_BOX_WINDOW), 4, rect);
    void *window_zel = x->window ? kov_zel_obex_zelob_get(x->window) : nullptr;
    if (!window_zel) return false;
    x->window_wrapper = obj_call(window_zel, gensym("get_kov_obj"));
    obj_call(window_zel, gensym("set_kov_obj"), x);
    obj_call(x->window, gensym("replacedumpout"), x->dumpout_outlet);
    x->context_name = object_attr_getsym(x->window, _zel_sym_name);
    return x->context_name != nullptr;
}

// The renderer and the root node in the window's context; the node's name becomes the world's
// name and the window's title. False when either, or the name, is missing.
bool make_render_and_node(world_object *x) {
    symbol *render_class = gensym(ZEL_CLASS_RENDER);
    atom render_args[2];
    zel_atom_setsym(&render_args[0], x->context_name);
    zel_atom_setlong(&render_args[1], 1);
    x->render = zel_object_new_imp(render_class, render_class, slot(2), render_args, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);

    x->node = new_companion(ZEL_CLASS_NODE, x->context_name);
    if (!x->render || !x->node) return false;
    object_attr_setchar(x->node, gensym("zel_world"), 1);
    object_attr_setchar(x->node, gensym("automatic_video"), 1);
    obj_call(x->render, gensym("setworldnode"), x->node);
    x->name = zel_attr_getsym(x->node, _zel_sym_name);
    if (!x->name) return false;
    object_attr_setsym(x->window, gensym("title"), x->name);
    return true;
}

// In a patcher that carries "##plugdevice##" the window's visibility is set once more from low.
void show_window_later(world_object *x) {
    void *patcher = nullptr;
    object_obex_lookup(x, gensym("#P"), &patcher);
    if (!patcher) return;
    void *plugdevice = nullptr;
    object_obex_lookup(patcher, gensym("##plugdevice##"), &plugdevice);
    if (plugdevice) defer_low(x, as_method(world_show_window), nullptr, 0, nullptr);
}

}  // namespace

// runs on: main. Null when the host can't allocate the instance or any companion, clock, queue
// element or outlet, or can't read back the names that tie them together.
void *world_new(symbol *, long argc, atom *argv) {
    if (argc < 0 || !argv) argc = 0;

    atom rect[4];
    atom_setlong(&rect[0], 100);
    atom_setlong(&rect[1], 100);
    atom_setlong(&rect[2], 740);
    atom_setlong(&rect[3], 580);

    auto *x = static_cast<world_object *>(kov_zel_object_alloc(world_class, gensym("zel_world")));
    if (!x) return nullptr;
    set_defaults(x);

    // Outlets stand left of those made before them: dump-out right, bang middle, output left.
    x->dumpout_outlet = outlet_new(x, nullptr);
    kov_zel_obex_dumpout_set(x, x->dumpout_outlet);
    x->bang_outlet = bangout(x);
    if (!x->dumpout_outlet || !x->bang_outlet) return give_up(x);

    x->last_output_name = _zel_sym_nothing;
    x->output_outlet_is_texture = 0;
    x->initial_visible = 1;
    scan_creation_args(x, argc, argv, rect);
    x->output_outlet = outlet_new(x, x->output_outlet_is_texture ? "zel_gl_texture" : "zel_matrix");
    if (!x->output_outlet) return give_up(x);

    symbol *const leading_name = take_leading_name(argc, argv);
    if (!make_window(x, rect) || !make_render_and_node(x) || !make_companions(x)) return give_up(x);

    // Through the attribute, so that name_set moves everything that draws into the node.
    if (leading_name != _zel_sym_nothing) object_attr_setsym(x, _zel_sym_name, leading_name);

    x->clock = clock_new(x, as_method(world_tick));
    x->qelem = qelem_new(x, as_method(world_qdraw));
    if (!x->clock || !x->qelem) return give_up(x);

    kov_zel_attr_args(x, argc, argv);

    // Names read only now: a drawto or phys_worldname argument decides what is listened to.
    world_follow_names(x);
    attach(x->context_name, x);

    zel_call(x->render, gensym("make"));
    show_window_later(x);
    return x;
}

// runs on: main. The host releases the record itself afterwards.
void world_free(world_object *x) {
    detach_all(x);
    kov_zel_object_free(x);
    free_owned(x);
}

void world_follow_names(world_object *x) {
    follow(x, x->render, &world_object::render_listened);
    follow(x, x->phys_world, &world_object::phys_listened);
}

// runs on: low. Queued by world_new; the host drops it if the instance is freed first.
void world_show_window(world_object *x, symbol *, long, atom *) {
    atom visible;
    atom_setlong(&visible, x->initial_visible);
    object_attr_setvalueof(x->window, gensym("visible"), 1, &visible);
}
