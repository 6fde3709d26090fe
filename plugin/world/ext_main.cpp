// The plug-in's entry: loads the companion classes, defines the zel.world class from its
// method and attribute tables, registers it and fills the symbol cache.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "forwarding.h"
#include "host_calls.h"
#include "symbols.h"
#include "world_object.h"

kov_class *world_class = nullptr;  // written once by ext_main

namespace {

// A constant expression can't cast a function pointer, so a method row holds the address of
// a function that makes the host's method pointer from the handler's own.
template <auto F>
kov_method method_of() {
    return as_method(F);
}
using method_ref = kov_method (*)();

enum class method_kind { direct, deferred };

struct method_row {
    std::string_view selector;
    method_kind kind;
    int arg_type;  // KOV_ARG_LONG or KOV_ARG_PRIVATE for a direct method with one, else 0
    method_ref handler;
};

using enum method_kind;

constexpr method_row world_methods[] = {
    {"int", direct, KOV_ARG_LONG, method_of<world_int>},
    {"bang", direct, 0, method_of<world_bang>},
    {"draw", deferred, 0, method_of<world_draw>},
    {"zel_matrix", deferred, 0, method_of<world_media>},
    {"zel_gl_texture", deferred, 0, method_of<world_media>},
    {"clear", deferred, 0, method_of<world_media>},
    {"front", deferred, 0, method_of<world_front>},
    {"sendwindow", deferred, 0, method_of<world_sendwindow>},
    {"sendrender", deferred, 0, method_of<world_sendrender>},
    {"sendnode", deferred, 0, method_of<world_sendnode>},
    {"sendphys", deferred, 0, method_of<world_sendphys>},
    {"sendcornerpin", deferred, 0, method_of<world_sendcornerpin>},
    {"sendhandle", deferred, 0, method_of<world_sendhandle>},
    {"notify", direct, KOV_ARG_PRIVATE, method_of<world_notify>},
    {"fileusage", direct, KOV_ARG_PRIVATE, method_of<world_fileusage>},
    {"assist", direct, KOV_ARG_PRIVATE, method_of<world_assist>},
    {"dblclick", direct, KOV_ARG_PRIVATE, method_of<world_front>},
    {"get_phys_world", direct, KOV_ARG_PRIVATE, method_of<world_get_phys_world>},
    {"detach_name", direct, KOV_ARG_PRIVATE, method_of<world_detach_name>},
    {"attach_name", direct, KOV_ARG_PRIVATE, method_of<world_attach_name>},
    {"getoutputmess", direct, KOV_ARG_PRIVATE, method_of<world_getoutputmess>},
};
static_assert(std::size(world_methods) == 21);

// ---- attributes ----

enum class value_type { long_, float32, symbol_ };

// An attribute attribute: its name, its type and the text the host parses into its value.
enum class meta_type { symbol_, atom_, long_ };
struct meta {
    const char *name = nullptr;  // null ends a row's list
    meta_type type = meta_type::symbol_;
    const char *text = nullptr;
};
constexpr meta style(const char *t) {
    return {"style", meta_type::symbol_, t};
}
// A label of more than one word is written in double quotes so that it parses to one symbol.
constexpr meta label(const char *t) {
    return {"label", meta_type::symbol_, t};
}
constexpr meta enumvals(const char *t) {
    return {"enumvals", meta_type::atom_, t};
}
constexpr meta introduced(const char *t) {
    return {"introduced", meta_type::symbol_, t};
}
constexpr meta obsolete(const char *t) {
    return {"obsolete", meta_type::long_, t};
}
constexpr meta invisible(const char *t) {
    return {"invisible", meta_type::long_, t};
}

// Deferred getter, setter run on low, a newer pending set replacing an older one.
constexpr long world_attr_flags = KOV_ATTR_SET_USURP_LOW | KOV_ATTR_GET_DEFER_LOW;
static_assert(world_attr_flags == 0x08040000L);

struct attr_row {
    std::string_view name;
    value_type type;
    long count;       // 2 or more: an array attribute
    size_t offset;    // the record field; 0 when both accessors are the plug-in's
    attr_getter get;  // null: the host reads the field
    attr_setter set;  // null: the host writes the field
    std::array<meta, 3> metas;
};

using enum value_type;
#define FIELD(f) offsetof(world_object, f)

// clang-format off
constexpr attr_row world_attrs[] = {
    // name               type     n  field                     getter               setter
    {"enable",            long_,   1, FIELD(enable),            nullptr,             enable_set,
     {style("onoff"), label("Enable")}},
    {"displaylink",       long_,   1, FIELD(displaylink),       nullptr,             displaylink_set,
     {style("onoff"), label("\"Display Link\"")}},
    {"interval",          long_,   1, FIELD(interval),          nullptr,             interval_set,
     {label("Interval")}},
    {"fps",               float32, 1, FIELD(fps),               nullptr,             fps_set,
     {label("FPS")}},
    {"fsaa",              long_,   1, FIELD(fsaa),              nullptr,             fsaa_set,
     {style("onoff"), label("FSAA")}},
    {"dim",               long_,   2, 0,                        dim_get,             dim_set,
     {label("Dim")}},
    {"size",              long_,   2, 0,                        window_attr_get,     window_attr_set,
     {label("Size")}},
    {"windowposition",    long_,   2, 0,                        windowposition_get,  windowposition_set,
     {label("\"Window Position\"")}},
    {"rect",              long_,   4, 0,                        window_attr_get,     window_attr_set,
     {label("Rect")}},
    {"floating",          long_,   1, 0,                        window_attr_get,     window_attr_set,
     {style("onoff"), label("Floating")}},
    {"fullscreen",        long_,   1, 0,                        window_attr_get,     window_attr_set,
     {style("onoff"), label("Fullscreen")}},
    {"fsmenubar",         long_,   1, 0,                        window_attr_get,     window_attr_set,
     {style("onoff"), label("\"Fullscreen Menubar\"")}},
    {"border",            long_,   1, 0,                        window_attr_get,     window_attr_set,
     {style("onoff"), label("Border")}},
    {"sync",              long_,   1, 0,                        window_attr_get,     sync_set,
     {style("onoff"), label("Sync")}},
    {"shared",            long_,   1, 0,                        window_attr_get,     window_attr_set,
     {style("onoff"), label("Shared")}},
    {"visible",           long_,   1, 0,                        window_attr_get,     window_attr_set,
     {style("onoff"), label("Visible")}},
    {"drawto",            symbol_, 1, 0,                        drawto_get,          drawto_set,
     {label("Drawto")}},
    {"erase_color",       float32, 4, FIELD(erase_color),       nullptr,             erase_color_set,
     {style("rgba"), label("\"Erase Color\"")}},
    {"output_texture",    long_,   1, FIELD(output_texture),    nullptr,             output_texture_set,
     {style("onoff"), label("\"Output Texture\"")}},
    // One value under two names: capture reads and writes output_texture's field.
    {"capture",           long_,   1, FIELD(output_texture),    nullptr,             output_texture_set,
     {style("onoff"), label("Capture")}},
    {"output_matrix",     long_,   1, FIELD(output_matrix),     nullptr,             output_matrix_set,
     {style("onoff"), label("\"Output Matrix\"")}},
    {"matrix_mode_async", long_,   1, FIELD(matrix_mode_async), nullptr,             nullptr,
     {style("onoff"), label("\"Matrix Mode Async\""), introduced("8.0.0")}},
    {"phys_worldname",    symbol_, 1, 0,                        phys_worldname_get,  phys_worldname_set,
     {label("\"Physics World Name\"")}},
    {"enable_cornerpin",  long_,   1, FIELD(enable_cornerpin),  nullptr,             enable_cornerpin_set,
     {style("onoff"), label("\"Enable Cornerpin\"")}},
    {"auto_handle",       long_,   1, FIELD(auto_handle),       nullptr,             auto_handle_set,
     {style("onoff"), label("\"Auto Handle\"")}},
    {"esc_fullscreen",    long_,   1, FIELD(esc_fullscreen),    nullptr,             nullptr,
     {style("onoff"), label("\"Esc Fullscreen\"")}},
    {"position",          float32, 3, 0,                        node_attr_get,       node_attr_set,
     {label("Position")}},
    {"rotate",            float32, 4, 0,                        node_attr_get,       node_attr_set,
     {label("Rotate")}},
    {"quat",              float32, 4, 0,                        node_attr_get,       node_attr_set,
     {label("Quat")}},
    {"rotatexyz",         float32, 3, 0,                        node_attr_get,       node_attr_set,
     {label("\"Rotate XYZ\"")}},
    {"scale",             float32, 3, 0,                        node_attr_get,       node_attr_set,
     {label("Scale")}},
    {"ortho",             long_,   1, 0,                        ortho_get,           ortho_set,
     {style("enumindex"),
      enumvals("\"Off (Perspective)\" \"Orthographic (Lens Angle)\" \"Orthographic (No Lens Angle)\""),
      label("Ortho")}},
    {"high_res",          long_,   1, FIELD(high_res),          nullptr,             nullptr,
     {obsolete("1"), invisible("1")}},
    {"drawbang",          symbol_, 1, FIELD(drawbang),          nullptr,             nullptr,
     {style("enum"), enumvals("prerender postrender"), label("\"Draw Bang\"")}},
    {"name",              symbol_, 1, FIELD(name),              nullptr,             name_set,
     {label("Name")}},
    {"preserve_aspect",   long_,   1, 0,                        preserve_aspect_get, preserve_aspect_set,
     {style("onoff"), label("\"Preserve Aspect\"")}},
};
// clang-format on
static_assert(std::size(world_attrs) == 36);

#undef FIELD

template <typename Row, size_t N>
constexpr bool names_unique(const Row (&rows)[N], std::string_view Row::*key) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (rows[i].*key == rows[j].*key) return false;
    return true;
}

// Every label of more than one word is quoted, or the parser would split it into several atoms.
constexpr bool labels_quoted() {
    for (const attr_row &r : world_attrs)
        for (const meta &m : r.metas) {
            if (!m.name || std::string_view(m.name) != "label") continue;
            std::string_view t(m.text);
            if (t.find(' ') != std::string_view::npos && (t.front() != '"' || t.back() != '"')) return false;
        }
    return true;
}
static_assert(labels_quoted(), "a multi-word label would not parse to one symbol");
static_assert(names_unique(world_methods, &method_row::selector), "a selector is registered twice");
static_assert(names_unique(world_attrs, &attr_row::name), "an attribute is registered twice");

// The companion box classes whose loading registers the library-side classes world_new makes.
constexpr std::array<const char *, 5> companion_boxes{KOV_BOX_RENDER, KOV_BOX_CORNERPIN, KOV_BOX_PHYS_WORLD,
                                                      KOV_BOX_HANDLE, KOV_BOX_ASYNCREAD};

symbol *type_symbol(value_type t) {
    switch (t) {
        case long_:
            return _zel_sym_long;
        case float32:
            return _zel_sym_float32;
        case symbol_:
            return _zel_sym_symbol;
    }
    return _zel_sym_long;
}

symbol *type_symbol(meta_type t) {
    switch (t) {
        case meta_type::symbol_:
            return _zel_sym_symbol;
        case meta_type::atom_:
            return _zel_sym_atom;
        case meta_type::long_:
            return _zel_sym_long;
    }
    return _zel_sym_symbol;
}

void *make_attr(const attr_row &r) {
    void *offset = slot(static_cast<long>(r.offset));
    if (r.count >= 2)
        return zel_object_new_imp(_zel_sym_zel_attr_offset_array, slot(r.name), type_symbol(r.type),
                                  slot(r.count), slot(world_attr_flags), slot(r.get), slot(r.set), slot(0L),
                                  offset);
    return zel_object_new_imp(_zel_sym_zel_attr_offset, slot(r.name), type_symbol(r.type),
                              slot(world_attr_flags), slot(r.get), slot(r.set), offset, nullptr, nullptr);
}

}  // namespace

extern "C" void ext_main(void *) {
    for (const char *box : companion_boxes) {
        void *probe = newinstance(gensym(box), 0, nullptr);
        if (probe) freeobject(probe);
    }

    kov_class *c = class_new("zel.world", method_of<world_new>(), method_of<world_free>(),
                             static_cast<long>(sizeof(world_object)), nullptr, KOV_ARG_ANY, KOV_ARG_END);
    kov_zel_class_obex_setup(c, static_cast<long>(offsetof(world_object, obex)));
    kov_zel_class_wrap_standard(c, nullptr, 0);

    for (const method_row &m : world_methods) {
        const char *sel = m.selector.data();
        if (m.kind == deferred)
            kov_zel_class_addmethod_defer_low(c, m.handler(), sel);
        else if (m.arg_type != 0)
            class_addmethod(c, m.handler(), sel, m.arg_type, KOV_ARG_END);
        else
            class_addmethod(c, m.handler(), sel, KOV_ARG_END);
    }

    kov_zel_mop_setup_probing(c);

    for (const attr_row &r : world_attrs) {
        void *attr = make_attr(r);
        kov_zel_class_addattr(c, attr);
        for (const meta &m : r.metas) {
            if (!m.name) break;
            object_addattr_parse(attr, m.name, type_symbol(m.type), 0, m.text);
        }
    }

    class_register(_zel_sym_box, c);
    world_class = c;
    world_intern_symbols();
}
