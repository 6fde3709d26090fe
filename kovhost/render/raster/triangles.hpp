// The raster's triangles: a draw list drawn on RGBA8 pixels, the reference the GL path is held
// to. Pixel centres are sampled, and an edge through a centre counts for the triangle it
// bounds on its top or left; attributes are perspective-correct; depth is a float buffer.
#pragma once

#include <optional>
#include <vector>

#include "kovhost/library/pixels.hpp"
#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/geometry.hpp"

namespace kov::render::raster {

// Keeps its depth buffer between frames, so a frame of the same size allocates nothing.
class TriangleRaster {
  public:
    // Draws every item of list, in its order, onto target (list's clear is the caller's). The
    // depth buffer starts at the far plane.
    void draw(zel::Surface &target, const DrawList &list);

  private:
    // The depth buffer is filled only once an item needs it: an upright image alone, the
    // usual frame, costs its copy and no more. Until then it is the far plane everywhere but
    // in pending_ (a first image's rectangle at its depth).
    float *depth();
    std::vector<float> depth_;
    int width_ = 0, height_ = 0;
    bool depth_ready_ = false;
    std::optional<Placement> pending_;
    float pending_depth_ = 1;
    bool told_mipmap_ = false;  // the one line that says what the raster draws instead
};

}  // namespace kov::render::raster
