// zel.gl.asset: reading, the base-colour textures, drawing, and the box class's registration.
#include "kovhost/media/asset.hpp"

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/render/textures.hpp"
#include "kovhost/scene/image_read.hpp"

namespace kov::media {

using namespace zel;

Asset::Asset(symbol *drawto) : DrawnObject("zel.gl.asset") {
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    add_attr("layer", AttrType::long_, {long_atom(0)});
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("position", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("quat", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0), float_atom(1)});
    add_attr("scale", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1)});
    add_attr("color", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1), float_atom(1)});
    add_attr("lighting", AttrType::long_, {long_atom(0)});
    add_attr("bounds", AttrType::float_,
             std::initializer_list<atom>{float_atom(0), float_atom(0), float_atom(0), float_atom(0),
                                         float_atom(0), float_atom(0)});
    refile();
}

Asset::~Asset() {
    drop_textures();
}

const MethodTable &Asset::methods() const {
    static constexpr Method rows[] = {on<&Asset::read_call>("read", Takes::typed)};
    static const MethodTable table(rows);
    return table;
}

bool Asset::accept(symbol *name, std::vector<atom> &) {
    if (name == S<"bounds">()) {
        report_error("bounds is read from the model and cannot be set");
        return false;
    }
    return true;
}

void Asset::changed(symbol *name, const std::vector<atom> &) {
    if (name == S<"drawto">() || name == S<"layer">()) refile();
}

std::span<const atom> Asset::read(symbol *name, std::vector<atom> &scratch) const {
    if (name != S<"bounds">()) return LibraryObject::read(name, scratch);
    scratch.clear();
    for (float v : model_.min) scratch.push_back(float_atom(v));
    for (float v : model_.max) scratch.push_back(float_atom(v));
    return scratch;
}

void Asset::drop_textures() {
    for (render::TextureId t : textures_)
        if (t) render::destroy_texture(t);
    textures_.clear();
}

void Asset::read_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (args.empty() || args[0].a_type != KOV_A_SYM) {
        report_error("read needs a file name");
        return call.fail();
    }
    const std::string path = args[0].a_w.w_sym->s_name;
    const size_t room = memory_cap() == 0              ? 0
                        : memory_cap() > memory_held() ? memory_cap() - memory_held()
                                                       : 1;
    Model model;
    std::string why;
    if (!read_model(path, room, &model, &why)) {
        report_error("cannot read " + path + ": " + why);
        return call.fail();
    }
    drop_textures();
    model_ = std::move(model);
    for (const ModelMesh &mesh : model_.meshes) {
        render::TextureId id;
        if (mesh.packed_texture) {
            const scene::RgbaImage &img = *mesh.packed_texture;
            id = render::create_texture(img.width, img.height, &why);
            PixelView px{const_cast<uint8_t *>(img.pixels.data()), img.width, img.height,
                         long(img.width) * 4};
            if (!render::update_texture(id, px, &why)) {
                report_error("no room for the texture packed in " + path + ": " + why);
                render::destroy_texture(id);
                id = {};
            }
        } else if (!mesh.packed_texture_error.empty()) {
            report_error("cannot read the texture packed in " + path + ": " + mesh.packed_texture_error);
        } else if (!mesh.texture_file.empty()) {
            scene::RgbaImage img;
            if (!scene::read_image(mesh.texture_file, &img, &why)) {
                // The mesh still draws, in its colour.
                report_error("cannot read the texture " + mesh.texture_file + ": " + why);
            } else {
                id = render::create_texture(img.width, img.height, &why);
                PixelView px{img.pixels.data(), img.width, img.height, long(img.width) * 4};
                if (!render::update_texture(id, px, &why)) {
                    report_error("no room for the texture " + mesh.texture_file + ": " + why);
                    render::destroy_texture(id);
                    id = {};
                }
            }
        }
        textures_.push_back(id);
    }
}

void Asset::add_to(render::DrawList &list) {
    if (get_long(S<"enable">()) == 0) return;
    float p[3], q[4], s[3], c[4];
    get_floats(S<"position">(), p, 3);
    get_floats(S<"quat">(), q, 4);
    get_floats(S<"scale">(), s, 3);
    get_floats(S<"color">(), c, 4);
    render::DrawItem item;
    item.model = render::translation(p[0], p[1], p[2]) * render::rotation(q[0], q[1], q[2], q[3]) *
                 render::scaling(s[0], s[1], s[2]);
    item.lighting.on = get_long(S<"lighting">()) != 0;
    item.layer = layer();
    for (size_t m = 0; m < model_.meshes.size(); ++m) {
        const ModelMesh &mesh = model_.meshes[m];
        // The file's colour where it has one, else @color.
        const std::array<float, 4> colour =
            mesh.colour.value_or(std::array<float, 4>{c[0], c[1], c[2], c[3]});
        item.texture = {};
        item.texture.id = textures_[m];
        item.blend = colour[3] < 1 ? render::Blend::alpha : render::Blend::off;
        std::span<render::Vertex> v = list.add(item, mesh.triangles.size());
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = mesh.triangles[i];
            v[i].colour = colour;
        }
    }
}

namespace {

[[maybe_unused]] const bool registered = [] {
    register_native_box_class("zel.gl.asset", [](std::span<atom> args) -> std::unique_ptr<NativeObject> {
        // "zel.gl.asset DRAWTO @attr value...".
        symbol *drawto = !args.empty() && args[0].a_type == KOV_A_SYM && args[0].a_w.w_sym->s_name[0] != '@'
                             ? args[0].a_w.w_sym
                             : nullptr;
        auto asset = std::make_unique<Asset>(drawto);
        kov_zel_attr_args(asset->handle(), long(args.size()), args.data());
        return asset;
    });
    return true;
}();

}  // namespace
}  // namespace kov::media
