// A line of UTF-8 text shaped with HarfBuzz and rasterised with FreeType on the CPU into an
// RGBA8 image (white, coverage in alpha), so every renderer shows the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::media {

// The font used when none is named, or when the one named cannot be read.
const std::string &default_font_file();

struct TextImage {
    int width = 0, height = 0;  // the line box: advances wide, ascender to descender high
    int baseline = 0;           // rows from the top to the baseline
    std::vector<uint8_t> rgba;  // width × height × 4, rows top first
    // The ink, in the image's pixels: where any glyph covers anything (empty for blanks).
    int ink_left = 0, ink_top = 0, ink_right = 0, ink_bottom = 0;
};

// Shapes and draws text in font_file at size_px pixels (per em). False with *why when the
// font cannot be read or the line would be larger than max_side pixels either way.
bool render_text(const std::string &text, const std::string &font_file, double size_px, int max_side,
                 TextImage *out, std::string *why);

}  // namespace kov::media
