// The texture a patch makes, and its box.
#include "kovhost/scene/patch_texture.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "kovhost/library/matrix.hpp"
#include "kovhost/scene/creation_args.hpp"
#include "kovhost/scene/image_read.hpp"
#include "kovhost/scene/word_choice.hpp"

namespace kov::scene {

using namespace zel;

namespace {

constexpr const char *kFilters[] = {"nearest", "linear", "mipmap"};
constexpr const char *kWraps[] = {"repeat", "clamp", "mirror"};

}  // namespace

PatchTexture::PatchTexture(symbol *name) : Texture(name, 256, 256) {
    add_attr("dim", AttrType::long_, {long_atom(256), long_atom(256)});
    add_attr("filter", AttrType::sym, {sym_atom(gensym("linear"))});
    add_attr("wrap", AttrType::sym, {sym_atom(gensym("repeat"))});
    set_sampling(TextureFilter::linear, TextureWrap::repeat);
}

bool PatchTexture::take(PixelView px) {
    if ((px.width != width() || px.height != height() || depth() != 1) && !resize(px.width, px.height, 1))
        return false;
    PixelView to = view();
    for (int y = 0; y < px.height; ++y) std::memcpy(to.at(0, y), px.at(0, y), size_t(px.width) * 4);
    return true;
}

const MethodTable &PatchTexture::methods() const {
    static constexpr Method rows[] = {
        on<&PatchTexture::from_matrix>("zel_matrix"),
        on<&PatchTexture::from_file>("read"),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

void PatchTexture::from_matrix(Call &call) {
    std::span<const atom> args = call.atoms();
    symbol *name = !args.empty() && args[0].a_type == KOV_A_SYM ? args[0].a_w.w_sym : nullptr;
    if (name == nullptr) {
        report_error("zel_matrix needs a matrix's name");
        return call.fail();
    }
    Matrix *m = find_matrix(name);
    if (m == nullptr) {
        report_error(std::string("no matrix named ") + name->s_name);
        return call.fail();
    }
    PixelView px = m->rgba_to_read();
    if (px.empty()) {
        report_error(std::string("can't take matrix ") + name->s_name + ": it isn't 4 planes of char");
        return call.fail();
    }
    if (!take(px)) call.fail();
}

void PatchTexture::from_file(Call &call) {
    std::span<const atom> args = call.atoms();
    symbol *file = !args.empty() && args[0].a_type == KOV_A_SYM ? args[0].a_w.w_sym : nullptr;
    if (file == nullptr) {
        report_error("read needs a file name");
        return call.fail();
    }
    RgbaImage img;
    std::string why;
    if (!read_image(file->s_name, &img, &why)) {
        report_error(std::string("can't read ") + file->s_name + ": " + why);
        return call.fail();
    }
    if (!take({img.pixels.data(), img.width, img.height, long(img.width) * 4})) call.fail();
}

bool PatchTexture::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"dim">()) {
        const atom_long w = atom_getlong(&value[0]), h = atom_getlong(&value[1]);
        if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) {
            report_error("dim must be two sizes between 1 and " + std::to_string(kMaxImageSide));
            return false;
        }
        return resize(int(w), int(h), depth());
    }
    if (name == S<"filter">() && word_index(kFilters, symbol_at(value)) < 0) {
        report_error("filter must be one of " + word_list(kFilters));
        return false;
    }
    if (name == S<"wrap">() && word_index(kWraps, symbol_at(value)) < 0) {
        report_error("wrap must be one of " + word_list(kWraps));
        return false;
    }
    return Texture::accept(name, value);
}

void PatchTexture::changed(symbol *name, const std::vector<atom> &old) {
    if (name == S<"filter">() || name == S<"wrap">())
        set_sampling(TextureFilter(word_index(kFilters, get_sym(S<"filter">()))),
                     TextureWrap(word_index(kWraps, get_sym(S<"wrap">()))));
    Texture::changed(name, old);
}

std::span<const atom> PatchTexture::read(symbol *name, std::vector<atom> &scratch) const {
    // The size, however it was last set (dim, width and height, or pixels taken).
    if (name == S<"dim">()) {
        scratch = {long_atom(width()), long_atom(height())};
        return scratch;
    }
    return Texture::read(name, scratch);
}

namespace {
// The name comes first, so the texture is made under it rather than renamed once made.
symbol *name_in(std::span<atom> args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i].a_type == KOV_A_SYM && std::strcmp(args[i].a_w.w_sym->s_name, "@name") == 0 &&
            args[i + 1].a_type == KOV_A_SYM)
            return args[i + 1].a_w.w_sym;
    return nullptr;
}
}  // namespace

TextureBox::TextureBox(std::span<atom> args)
    : CompanionBox("zel.gl.texture", std::make_unique<PatchTexture>(name_in(args))) {
    refuse_extra_leading(*this, args, 0, "no words (its name is @name)");
    set_creation_attributes(*this, library(), args);
}

}  // namespace kov::scene
