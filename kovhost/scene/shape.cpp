// The shape and its box. Every attribute is checked where it is set, so a frame reads only
// values already known to be good; the mesh is made again only when what it is made from
// changes, and a frame names it in the list as it is.
#include "kovhost/scene/shape.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/render/view.hpp"
#include "kovhost/scene/creation_args.hpp"
#include "kovhost/scene/word_choice.hpp"

namespace kov::scene {

using namespace zel;

namespace {

constexpr const char *kPolyModes[] = {"fill", "line"};
constexpr const char *kBlends[] = {"off", "alpha", "add"};

}  // namespace

Shape::Shape(symbol *drawto) : DrawnObject("zel_gl_shape") {
    add_attr("shape", AttrType::sym, {sym_atom(gensym("sphere"))});
    add_attr("dim", AttrType::long_, {long_atom(20), long_atom(20)});
    add_attr("color", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1), float_atom(1)});
    add_attr("position", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("rotatexyz", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("quat", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0), float_atom(1)});
    add_attr("scale", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1)});
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("layer", AttrType::long_, {long_atom(0)});
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    add_attr("poly_mode", AttrType::sym, {sym_atom(gensym("fill"))});
    add_attr("texture", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("lighting", AttrType::long_, {long_atom(0)});
    add_attr("light_direction", AttrType::float_, {float_atom(0), float_atom(0), float_atom(1)});
    add_attr("ambient", AttrType::float_, {float_atom(0.2)});
    add_attr("blend", AttrType::sym, {sym_atom(gensym("off"))});
    add_attr("depth", AttrType::long_, {long_atom(1)});
    triangles_ = render::create_mesh();
    texture_ = get_sym(S<"texture">());
    refile();
}

Shape::~Shape() {
    render::destroy_mesh(triangles_);
}

bool Shape::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"shape">() && !shape_named(symbol_at(value) != nullptr ? symbol_at(value)->s_name : "")) {
        report_error(std::string("unknown shape ") + (symbol_at(value) ? symbol_at(value)->s_name : "") +
                     ": the shapes are " + shape_names());
        return false;
    }
    if (name == S<"poly_mode">() && word_index(kPolyModes, symbol_at(value)) < 0) {
        report_error("poly_mode must be one of " + word_list(kPolyModes));
        return false;
    }
    if (name == S<"blend">() && word_index(kBlends, symbol_at(value)) < 0) {
        report_error("blend must be one of " + word_list(kBlends));
        return false;
    }
    if (name == S<"dim">()) {
        // Too few columns or rows make no shape, too many no sense: clamped, and said so once.
        bool clamped = false;
        for (atom &a : value) {
            const atom_long v = atom_getlong(&a), c = std::clamp<atom_long>(v, kMinDim, kMaxDim);
            clamped = clamped || c != v;
            a = long_atom(c);
        }
        if (clamped)
            report_error("dim is " + std::to_string(kMinDim) + " to " + std::to_string(kMaxDim) +
                         " each way: using " + std::to_string(atom_getlong(&value[0])) + " " +
                         std::to_string(atom_getlong(&value[1])));
    }
    if (name == S<"lighting">() || name == S<"enable">() || name == S<"depth">())
        value[0] = long_atom(atom_getlong(&value[0]) != 0 ? 1 : 0);
    return true;
}

void Shape::changed(symbol *name, const std::vector<atom> &) {
    if (name == S<"drawto">() || name == S<"layer">()) refile();
    if (name == S<"enable">()) enable_ = get_long(S<"enable">()) != 0;
    if (name == S<"texture">()) texture_ = get_sym(S<"texture">());
    if (name == S<"shape">() || name == S<"dim">() || name == S<"color">()) mesh_stale_ = true;
    // The turn is kept both ways: whichever was set last, the other follows it.
    if (name == S<"rotatexyz">()) {
        render::Quat q = render::from_euler_xyz(
            get_float(S<"rotatexyz">(), 0), get_float(S<"rotatexyz">(), 1), get_float(S<"rotatexyz">(), 2));
        store(S<"quat">(), {float_atom(q.x), float_atom(q.y), float_atom(q.z), float_atom(q.w)});
    }
    if (name == S<"quat">()) {
        float v[4];
        get_floats(S<"quat">(), v, 4);
        render::Quat q = render::normalized({v[0], v[1], v[2], v[3]});
        store(S<"quat">(), {float_atom(q.x), float_atom(q.y), float_atom(q.z), float_atom(q.w)});
        const std::array<double, 3> e = render::to_euler_xyz(q);
        store(S<"rotatexyz">(), {float_atom(e[0]), float_atom(e[1]), float_atom(e[2])});
    }
}

void Shape::remake() {
    if (!mesh_stale_) return;
    make_mesh(*shape_named(get_sym(S<"shape">())->s_name), int(get_long(S<"dim">(), 0)),
              int(get_long(S<"dim">(), 1)), mesh_);
    float colour[4];
    get_floats(S<"color">(), colour, 4);
    mesh_stale_ = false;
    failure_reported_ = false;
    std::span<render::Vertex> to = render::fill_mesh(triangles_, mesh_.indices.size());
    for (size_t i = 0; i < to.size(); ++i) {
        const MeshVertex &m = mesh_.vertices[mesh_.indices[i]];
        render::Vertex &v = to[i];
        v.position = {m.position[0], m.position[1], m.position[2]};
        v.normal = {m.normal[0], m.normal[1], m.normal[2]};
        v.uv = {m.uv[0], m.uv[1], 1};
        v.colour = {colour[0], colour[1], colour[2], colour[3]};
    }
}

std::span<const render::Vertex> Shape::triangles() {
    remake();
    return render::mesh_vertices(triangles_);
}

render::DrawItem Shape::item() const {
    render::DrawItem item;
    float p[3], q[4], s[3];
    get_floats(S<"position">(), p, 3);
    get_floats(S<"quat">(), q, 4);
    get_floats(S<"scale">(), s, 3);
    item.model = render::translation(p[0], p[1], p[2]) * render::rotation(q[0], q[1], q[2], q[3]) *
                 render::scaling(s[0], s[1], s[2]);
    if (get_long(S<"lighting">()) != 0) {
        item.lighting.on = true;
        get_floats(S<"light_direction">(), item.lighting.direction.data(), 3);
        item.lighting.ambient = get_float(S<"ambient">());
    }
    item.blend = render::Blend(word_index(kBlends, get_sym(S<"blend">())));
    item.polygon = render::Polygon(word_index(kPolyModes, get_sym(S<"poly_mode">())));
    item.depth_test = item.depth_write = get_long(S<"depth">()) != 0;
    item.layer = layer();
    return item;
}

void Shape::add_to(render::DrawList &list) {
    if (!enable_) return;
    render::DrawItem it = item();
    if (symbol *name = texture_; name != _zel_sym_nothing) {
        // Looked up by name at each frame, as the corner-pin does: a texture made, freed or
        // renamed later is followed.
        if (Texture *t = find_texture(name)) {
            it.texture.surface = &t->surface();
            it.texture.rows = t->height();
            it.texture.filter = render::Filter(t->filter());
            it.texture.wrap = render::Wrap(t->wrap());
        } else {
            report_error(std::string("no texture named ") + name->s_name);
        }
    }
    remake();
    it.mesh = triangles_;
    if (list.add_mesh(it)) return;
    // Failed for want of memory here, or on the device when last drawn: said once, not drawn.
    if (std::string why; render::mesh_state(triangles_, &why) == render::MeshState::failed &&
                         !std::exchange(failure_reported_, true))
        report_error("could not make its mesh: " + why);
}

ShapeBox::ShapeBox(std::span<atom> args)
    : CompanionBox("zel.gl.shape", std::make_unique<Shape>(companions::first_symbol(leading_args(args)))) {
    refuse_extra_leading(*this, args, 1, "only the drawing context");
    set_creation_attributes(*this, library(), args);
}

}  // namespace kov::scene
