// Textures and their pixels.
#include "kovhost/library/texture.hpp"

#include <algorithm>
#include <string>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::zel {

namespace {
// Keeps a mistyped size from asking for gigabytes.
constexpr atom_long kMaxSide = 16384;
}  // namespace

Texture::Texture(symbol *name, int width, int height, int depth) : LibraryObject("zel_gl_texture") {
    add_attr("name", AttrType::sym, {sym_atom(name != nullptr ? name : _zel_sym_nothing)});
    add_attr("width", AttrType::long_, {long_atom(std::clamp<atom_long>(width, 1, kMaxSide))});
    add_attr("height", AttrType::long_, {long_atom(std::clamp<atom_long>(height, 1, kMaxSide))});
    add_attr("depth", AttrType::long_, {long_atom(std::clamp<atom_long>(depth, 1, kMaxSide))});
    register_by_name();
    if (!reallocate(this->width(), this->height(), this->depth())) {
        store(S<"width">(), {long_atom(1)});
        store(S<"height">(), {long_atom(1)});
        store(S<"depth">(), {long_atom(1)});
    }
}

bool Texture::reallocate(int width, int height, int depth) {
    std::string why;
    short_of_size_ = !surface_.resize(width, height * depth, &why);
    if (!short_of_size_) return true;
    report_error("no room for " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                 std::to_string(depth) + " pixels: " + why);
    return false;
}

bool Texture::resize(int width, int height, int depth) {
    width = int(std::clamp<atom_long>(width, 1, kMaxSide));
    height = int(std::clamp<atom_long>(height, 1, kMaxSide));
    depth = int(std::clamp<atom_long>(depth, 1, kMaxSide));
    if (width == this->width() && height == this->height() && depth == this->depth()) return true;
    if (!reallocate(width, height, depth)) return false;
    store(S<"width">(), {long_atom(width)});
    store(S<"height">(), {long_atom(height)});
    store(S<"depth">(), {long_atom(depth)});
    return true;
}

PixelView Texture::view() {
    PixelView all = surface_.view();
    all.height = height();
    return all;
}

bool Texture::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"width">() || name == S<"height">() || name == S<"depth">()) {
        atom_long v = atom_getlong(&value[0]);
        if (v < 1 || v > kMaxSide) {
            report_error(std::string(name->s_name) + " must be between 1 and " + std::to_string(kMaxSide));
            return false;
        }
        // The new pixels are made here, so a size there is no memory for is refused like a
        // size out of range.
        int w = name == S<"width">() ? int(v) : width();
        int h = name == S<"height">() ? int(v) : height();
        int d = name == S<"depth">() ? int(v) : depth();
        return reallocate(w, h, d);
    }
    return true;
}

Texture *find_texture(symbol *name) {
    return find_registered_as<Texture>(name);
}

}  // namespace kov::zel
