// The raster's triangles: a draw list drawn on RGBA8 pixels, the reference the GL path is held
// to. Pixel centres are sampled, and an edge through a centre counts for the triangle it
// bounds on its top or left; attributes are perspective-correct; depth is a float buffer.
#pragma once

#include <vector>

#include "kovhost/library/pixels.hpp"
#include "kovhost/render/draw_list.hpp"

namespace kov::render::raster {

// Keeps its depth buffer between frames, so a frame of the same size allocates nothing.
class TriangleRaster {
  public:
    // Draws every item of list, in its order, onto target (list's clear is the caller's). The
    // depth buffer starts at the far plane.
    void draw(zel::PixelView target, const DrawList &list);

  private:
    std::vector<float> depth_;
};

}  // namespace kov::render::raster
