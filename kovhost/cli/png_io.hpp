// Writing PNG files from 8-bit RGBA pixels, for `save` and `record`; reading images is the
// scene layer's (image_read.hpp), named here for the command's own use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kovhost/scene/image_read.hpp"

namespace kov::cli {

using scene::kMaxImageSide;
using scene::read_image;
using scene::read_png;
using scene::RgbaImage;

// Writes the image; on failure answers false with a reason and leaves no file (and an
// existing file at path untouched).
bool write_png(const std::string &path, const RgbaImage &image, std::string *error);
// The PNG file's bytes written to f; false with a reason when a write fails.
bool fill_png(std::FILE *f, const RgbaImage &image, std::string *why);

}  // namespace kov::cli
