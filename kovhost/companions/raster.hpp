// The software raster: fills and nearest-neighbour blits on RGBA8 pixels, and the registry of
// what draws into which drawing context, so a renderer can draw a frame without knowing the
// objects of the patch.
#pragma once

#include <optional>

#include "kov/kov_types.h"
#include "kovhost/zel/values.hpp"

namespace kov::companions {

using zel::PixelView;
using zel::Rgba;

void fill(PixelView target, Rgba c);
// Scales source onto target, nearest neighbour, sampling at pixel centres. With
// preserve_aspect the image keeps its proportions, centred, and the bars keep what target held.
void blit(PixelView target, PixelView source, bool preserve_aspect);
// Whether that blit replaces every pixel of target (it copies, never blends).
bool blit_covers(PixelView target, PixelView source, bool preserve_aspect);

// An object that draws into a named drawing context each frame.
class Drawable {
  public:
    Drawable();
    virtual ~Drawable();
    Drawable(const Drawable &) = delete;
    Drawable &operator=(const Drawable &) = delete;
    virtual symbol *draws_into() const = 0;
    virtual long layer() const = 0;
    virtual void draw(PixelView target) = 0;
    // Whether draw(target) would replace every pixel of target, so nothing under it shows.
    virtual bool covers(PixelView) const { return false; }
};

// Everything that draws into name, lowest layer first (creation order among equals). With
// erase, target is filled with it first, unless the first drawing replaces every pixel anyway.
void draw_everything_into(symbol *name, PixelView target, std::optional<Rgba> erase = std::nullopt);

// An object that makes drawing contexts exist (a renderer once it has made its context).
class ContextMaker {
  public:
    ContextMaker();
    virtual ~ContextMaker();
    ContextMaker(const ContextMaker &) = delete;
    ContextMaker &operator=(const ContextMaker &) = delete;
    virtual bool makes_context(symbol *name) const = 0;
};

// Whether a drawing context of that name exists now.
bool context_exists(symbol *name);

}  // namespace kov::companions
