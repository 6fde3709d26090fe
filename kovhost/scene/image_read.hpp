// Reading image files as 8-bit RGBA pixels: PNG (libspng) and JPEG (libjpeg-turbo), told
// apart by their first bytes, for `loadimage` and a texture's `read`.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kovhost/mem/memory_cap.hpp"

namespace kov::scene {

// The largest width or height of an image the host makes or reads.
inline constexpr int kMaxImageSide = 16384;

// Rows top to bottom, four bytes a pixel in R G B A order, no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    BigBuffer pixels;  // counted against the memory cap

    // Makes it width × height, transparent black; false with why when there is no room.
    bool allocate(int w, int h, std::string *why);
};

// The formats read_image knows, as its refusal of any other names them.
inline constexpr const char *kImageFormats = "PNG or JPEG";

// Decoders of a whole file's bytes. Any valid PNG (every bit depth and colour type, palette,
// transparency, interlace; 16-bit samples rounded to 8), any baseline or progressive JPEG
// (grey, colour or CMYK; opaque). A damaged or oversized image is refused with a reason in
// *error, and out is left as it was.
bool decode_png(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error);
bool decode_jpeg(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error);
// Either, by the bytes it starts with; anything else is "not a PNG or JPEG file".
bool decode_image(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error);

// A regular file's bytes, the first *length of out (opened without waiting, so a FIFO with no
// writer cannot hang): "No such file or directory", "it is a folder", "it is a FIFO, not a
// regular file"...
bool read_file(const std::string &path, BigBuffer *out, size_t *length, std::string *error);

// The file, decoded by what it holds.
bool read_image(const std::string &path, RgbaImage *out, std::string *error);
// The file, which must be a PNG ("not a PNG file" otherwise).
bool read_png(const std::string &path, RgbaImage *out, std::string *error);

}  // namespace kov::scene
