// Reading and writing PNG files as 8-bit RGBA pixels, for `loadimage` and `save`.
#pragma once

#include <cstdint>
#include <string>

#include "kovhost/mem/memory_cap.hpp"

namespace kov::cli {

// The largest width or height of an image the command makes or reads, as for `matrix`.
inline constexpr int kMaxImageSide = 16384;

// Rows top to bottom, four bytes a pixel in R G B A order, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    BigBuffer pixels;  // counted against the memory cap

    // Makes it width × height, transparent black; false with why when there is no room.
    bool allocate(int w, int h, std::string *why);
};

// Any valid PNG (every bit depth and colour type, palette, transparency, interlace) as RGBA8,
// 16-bit samples rounded to 8. A damaged or oversized file is refused. On failure
// answers false with a reason in *error ("no such file", "not a PNG file"...).
bool read_png(const std::string &path, RgbaImage *out, std::string *error);

// Writes the image; on failure answers false with a reason and leaves no file (and an
// existing file at path untouched).
bool write_png(const std::string &path, const RgbaImage &image, std::string *error);

}  // namespace kov::cli
