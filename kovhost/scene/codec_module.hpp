// Writing a PNG file's bytes, through the image codecs module (reading is image_read.hpp's).
#pragma once

#include <cstdio>
#include <string>

#include "kovhost/scene/image_read.hpp"

namespace kov::scene {

// The PNG file of the image's pixels written to f; false with a reason when a write fails (or
// the codecs module cannot load).
bool encode_png(std::FILE *f, const RgbaImage &image, std::string *why);

}  // namespace kov::scene
