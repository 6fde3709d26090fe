// The software raster: fills and nearest-neighbour blits on RGBA8 pixels.
#pragma once

#include "kov/kov_types.h"
#include "kovhost/companions/renderer.hpp"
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

}  // namespace kov::companions
