// Hand-made PNG files for tests: chunks with their checksums, so a test can break exactly one
// thing in an otherwise valid file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kov::cli {

using Bytes = std::vector<uint8_t>;

// Length, type, data and checksum.
Bytes chunk(const char *type, const Bytes &data);
// An IHDR chunk: RGBA8 unless told otherwise, not interlaced.
Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t color_type = 6);
// zlib's stream of raw at its best compression.
Bytes deflate(const Bytes &raw);
// Filter byte 0 and zeros for h rows of w RGBA8 pixels.
Bytes raw_rows(uint32_t w, uint32_t h);
// The signature and the chunks.
Bytes png(std::initializer_list<Bytes> chunks);
// A valid 4 x 4 RGBA8 image, transparent black.
Bytes small_png();
// A file written with bytes.
void write_bytes(const std::string &path, const Bytes &bytes);

}  // namespace kov::cli
