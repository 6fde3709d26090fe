// Textures: RGBA8 images registered by name, with width, height and depth attributes; their
// pixels live on the renderer's device while it draws them.
#pragma once

#include <cstdint>
#include <vector>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/pixels.hpp"
#include "kovhost/library/surface.hpp"

namespace kov::zel {

// How drawings sample a texture, in the order of the renderer's own words for them.
enum class TextureFilter : uint8_t { nearest, linear, mipmap };
enum class TextureWrap : uint8_t { repeat, clamp, mirror };

class Texture : public LibraryObject {
  public:
    // Registered under name (a fresh name when null, empty or taken).
    Texture(symbol *name, int width, int height, int depth = 1);

    int width() const { return int(get_long(S<"width">())); }
    int height() const { return int(get_long(S<"height">())); }
    int depth() const { return int(get_long(S<"depth">())); }
    // New sizes keep nothing of the old pixels: the texture becomes transparent black. A size
    // there is no memory for (or that would pass the memory cap) is reported and changes
    // nothing: the answer is false.
    bool resize(int width, int height, int depth = 1);
    // The last size asked for could not be made: the pixels are of the size before, and what
    // is drawn into them is not the frame that was asked for.
    bool short_of_size() const { return short_of_size_; }
    // Layer 0; every layer is width × height, one after the other in pixels().
    PixelView view();
    std::span<uint8_t> pixels() { return surface_.pixels(); }
    // Every layer, one below the other: what renderers draw into and sample.
    Surface &surface() { return surface_; }
    // Nearest and clamped unless a texture a patch made says otherwise.
    TextureFilter filter() const { return filter_; }
    TextureWrap wrap() const { return wrap_; }

  protected:
    bool accept(symbol *name, std::vector<atom> &value) override;
    void set_sampling(TextureFilter filter, TextureWrap wrap) { filter_ = filter, wrap_ = wrap; }

  private:
    // Makes the surface that size; reports and answers false when there is no room.
    bool reallocate(int width, int height, int depth);
    Surface surface_{1, 1, BigBuffer::Cap::counted};
    TextureFilter filter_ = TextureFilter::nearest;
    TextureWrap wrap_ = TextureWrap::clamp;
    bool short_of_size_ = false;
};

Texture *find_texture(symbol *name);

}  // namespace kov::zel
