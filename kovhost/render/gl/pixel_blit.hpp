// Shows CPU pixels (a raster-drawn frame) in the window whose drawable is current: uploaded
// into one texture kept between frames, then copied to the window's own framebuffer.
#pragma once

#include "kovhost/library/pixels.hpp"

namespace kov::render::gl {

// Fills the current drawable, width × height, with frame scaled to it, top row at the top.
void show_pixels(zel::PixelView frame, int width, int height);

}  // namespace kov::render::gl
