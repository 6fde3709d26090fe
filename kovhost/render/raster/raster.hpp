// The software raster's image work on RGBA8 pixels: fills, nearest-neighbour blits, and the
// 2 × 2 scaling of supersampling. Triangles are in triangles.hpp.
#pragma once

#include "kov/kov_types.h"
#include "kovhost/library/pixels.hpp"
#include "kovhost/render/geometry.hpp"
#include "kovhost/render/renderer.hpp"
#include "kovhost/render/view.hpp"

namespace kov::render::raster {

using zel::PixelView;
using zel::Rgba;

void fill(PixelView target, Rgba c);
// Scales source onto target, nearest neighbour, sampling at pixel centres. With
// preserve_aspect the image keeps its proportions, centred, and the bars keep what target held.
void blit(PixelView target, PixelView source, bool preserve_aspect);
// Whether that blit replaces every pixel of target (it copies, never blends).
bool blit_covers(PixelView target, PixelView source, bool preserve_aspect);
// Scales source onto the rectangle at (which may reach past target's edges: the rest is cut).
void blit_rect(PixelView target, PixelView source, Placement at);
// Each pixel of source as the 2 × 2 pixels of target under it (target twice source's size).
void scale_up(PixelView target, PixelView source);
// Each pixel of target the mean of the 2 × 2 of source over it (source twice target's size),
// rounded to nearest.
void scale_down(PixelView target, PixelView source);

}  // namespace kov::render::raster
