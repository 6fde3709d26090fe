// zel.gl.label: the text, its look and its place, the texture it is drawn from, and the box
// class's registration.
#include "kovhost/media/label.hpp"

#include <cmath>

#include "kovhost/api/format.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/render/textures.hpp"

namespace kov::media {

using namespace zel;

namespace {
// Wider or taller than this a line is refused: it would be no label but a poster.
constexpr int kMaxSide = 8192;

std::string words_of(std::span<const atom> args) {
    std::string text;
    for (const atom &a : args) {
        if (!text.empty()) text += ' ';
        text += a.a_type == KOV_A_SYM ? std::string(a.a_w.w_sym->s_name) : format_atom(a);
    }
    return text;
}
}  // namespace

Label::Label(symbol *drawto) : DrawnObject("zel.gl.label") {
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    add_attr("layer", AttrType::long_, {long_atom(0)});
    add_attr("font", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("size", AttrType::float_, {float_atom(32)});
    add_attr("color", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1), float_atom(1)});
    add_attr("align", AttrType::long_, {long_atom(0)});
    add_attr("position", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("bounds", AttrType::long_, {long_atom(0), long_atom(0)});
    rasterise();
    refile();
}

Label::~Label() {
    if (texture_) render::destroy_texture(texture_);
}

const MethodTable &Label::methods() const {
    static constexpr Method rows[] = {on<&Label::text_call>("text", Takes::typed)};
    static const MethodTable table(rows);
    return table;
}

bool Label::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"bounds">()) {
        report_error("bounds is the text's size and cannot be set");
        return false;
    }
    if (name == S<"align">() && (atom_getlong(&value[0]) < 0 || atom_getlong(&value[0]) > 2)) {
        report_error("align is 0 (left), 1 (centre) or 2 (right), not " +
                     std::to_string(atom_getlong(&value[0])));
        return false;
    }
    if (name == S<"size">()) {
        double s = atom_getfloat(&value[0]);
        if (!(s >= 1 && s <= 1024)) {
            report_error("size is 1 to 1024 pixels, not " + format_atom(value[0]));
            return false;
        }
    }
    return true;
}

void Label::changed(symbol *name, const std::vector<atom> &) {
    if (name == S<"drawto">() || name == S<"layer">()) refile();
    if (name == S<"font">() || name == S<"size">()) rasterise();
}

std::span<const atom> Label::read(symbol *name, std::vector<atom> &scratch) const {
    if (name != S<"bounds">()) return LibraryObject::read(name, scratch);
    scratch = {long_atom(image_.width), long_atom(image_.height)};
    return scratch;
}

void Label::text_call(Call &call) {
    text_ = words_of(call.atoms());
    rasterise();
}

void Label::rasterise() {
    symbol *font = get_sym(S<"font">());
    const bool named = font != nullptr && font != _zel_sym_nothing;
    const double size = get_float(S<"size">());
    std::string why;
    TextImage img;
    bool ok = render_text(text_, named ? font->s_name : default_font_file(), size, kMaxSide, &img, &why);
    if (!ok && named) {
        report_error("cannot use the font " + std::string(font->s_name) + ": " + why +
                     "; DejaVu Sans instead");
        ok = render_text(text_, default_font_file(), size, kMaxSide, &img, &why);
    }
    if (!ok) {
        report_error(why);
        return;
    }
    image_ = std::move(img);
    zel::PixelView px{image_.rgba.data(), image_.width, image_.height, long(image_.width) * 4};
    if (!texture_) texture_ = render::create_texture(image_.width, image_.height, &why);
    if (!render::update_texture(texture_, px, &why)) report_error("no room for the text's texture: " + why);
}

void Label::add_to(render::DrawList &list) {
    if (!texture_ || list.height() <= 0 || text_.empty()) return;
    // World units are half the target's height: at this scale a texel is a pixel.
    const float s = 2.0f / float(list.height());
    const float w = float(image_.width) * s, h = float(image_.height) * s;
    float p[3];
    get_floats(S<"position">(), p, 3);
    const long align = long(get_long(S<"align">()));
    // On whole pixels of the camera's default view, so that each texel lands on one pixel and
    // both renderers sample the same texels.
    const float half_w = float(list.width()) / 2, half_h = float(list.height()) / 2;
    const float left_px = std::round((p[0] - (align == 1 ? w / 2 : align == 2 ? w : 0)) * half_h + half_w);
    const float top_px =
        std::round(half_h - (p[1] + float(image_.baseline) * s) * half_h);  // on the baseline
    const float left = (left_px - half_w) / half_h, top = (half_h - top_px) / half_h;
    float c[4];
    get_floats(S<"color">(), c, 4);
    render::DrawItem item;
    item.texture.id = texture_;
    item.blend = render::Blend::alpha;
    item.depth_write = false;
    item.layer = layer();
    std::span<render::Vertex> v = list.add(item, 6);
    const std::array<float, 3> corner[4] = {
        {left, top, p[2]}, {left + w, top, p[2]}, {left + w, top - h, p[2]}, {left, top - h, p[2]}};
    const std::array<float, 3> uv[4] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) {
        v[size_t(i)].position = corner[order[i]];
        v[size_t(i)].uv = uv[order[i]];
        v[size_t(i)].colour = {c[0], c[1], c[2], c[3]};
    }
}

namespace {

[[maybe_unused]] const bool registered = [] {
    register_native_box_class("zel.gl.label", [](std::span<atom> args) -> std::unique_ptr<NativeObject> {
        // "zel.gl.label DRAWTO @attr value...".
        symbol *drawto = !args.empty() && args[0].a_type == KOV_A_SYM && args[0].a_w.w_sym->s_name[0] != '@'
                             ? args[0].a_w.w_sym
                             : nullptr;
        auto label = std::make_unique<Label>(drawto);
        kov_zel_attr_args(label->handle(), long(args.size()), args.data());
        return label;
    });
    return true;
}();

}  // namespace
}  // namespace kov::media
