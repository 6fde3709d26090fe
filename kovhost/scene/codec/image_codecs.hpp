// The image codecs (libspng, libjpeg-turbo, libpng): a module of their own, loaded on the first
// image read or written, so that a run which touches no image file never loads their libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "kovhost/scene/image_read.hpp"

namespace kov::scene::codec {

// What the module does, as image_read.hpp describes it.
bool decode_png(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error);
bool decode_jpeg(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error);
// The PNG file of the image's pixels written to f; false with a reason when a write fails.
bool encode_png(std::FILE *f, const RgbaImage &image, std::string *why);

// The module's one entry, kov_image_codecs, fills this in.
struct ImageCodecs {
    bool (*decode_png)(std::span<const uint8_t>, RgbaImage *, std::string *);
    bool (*decode_jpeg)(std::span<const uint8_t>, RgbaImage *, std::string *);
    bool (*encode_png)(std::FILE *, const RgbaImage &, std::string *);
};

}  // namespace kov::scene::codec
