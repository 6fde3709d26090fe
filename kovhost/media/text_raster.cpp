// Text through FreeType and HarfBuzz.
#include "kovhost/media/text_raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>

namespace kov::media {

namespace {

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary() { FT_Done_FreeType(lib); }
};

// FreeType's library object is not for two threads at once; labels are made on main, but
// the fuzz target and tests may call from elsewhere.
std::mutex &ft_mutex() {
    static std::mutex mu;
    return mu;
}

FT_Library library() {
    static FtLibrary l;
    return l.lib;
}

int floor26(FT_Pos v) {
    return int(std::floor(double(v) / 64.0));
}
int ceil26(FT_Pos v) {
    return int(std::ceil(double(v) / 64.0));
}

}  // namespace

const std::string &default_font_file() {
    static const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return file;
}

bool render_text(const std::string &text, const std::string &font_file, double size_px, int max_side,
                 TextImage *out, std::string *why) {
    std::lock_guard lock(ft_mutex());
    if (!library()) {
        *why = "FreeType would not start";
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(font_file, ec)) {
        *why = "no font file " + font_file;
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library(), font_file.c_str(), 0, &face) != 0) {
        *why = font_file + " is no font FreeType can read";
        return false;
    }
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> face_owner(face, &FT_Done_Face);
    if (!(size_px > 0 && size_px <= max_side) ||
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(size_px))) != 0) {
        *why = "a size of " + std::to_string(size_px) + " pixels does not suit " + font_file;
        return false;
    }
    hb_font_t *font = hb_ft_font_create_referenced(face);
    // The advances of the glyphs as FreeType draws them (hinted), so glyphs sit where their
    // bitmaps expect and the line is as wide as FreeType's own metrics say.
    hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT);
    hb_buffer_t *buffer = hb_buffer_create();
    std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font_owner(font, &hb_font_destroy);
    std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer_owner(buffer, &hb_buffer_destroy);
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *glyphs = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &count);

    // The line box: the advances across, the face's ascender to descender down.
    const FT_Size_Metrics &m = face->size->metrics;
    const int ascent = ceil26(m.ascender), descent = floor26(m.descender);
    FT_Pos advance = 0;
    for (unsigned i = 0; i < count; ++i) advance += pos[i].x_advance;
    const int width = std::max(1, ceil26(advance)), height = std::max(1, ascent - descent);
    if (width > max_side || height > max_side) {
        *why = "the line would be " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels, more than " + std::to_string(max_side) + " either way";
        return false;
    }
    TextImage img;
    img.width = width;
    img.height = height;
    img.baseline = ascent;
    img.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    for (size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = 255;
    img.ink_left = width;
    img.ink_top = height;
    FT_Pos pen_x = 0, pen_y = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (FT_Load_Glyph(face, glyphs[i].codepoint, FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot g = face->glyph;
            const FT_Bitmap &b = g->bitmap;
            const int left = floor26(pen_x + pos[i].x_offset) + g->bitmap_left;
            const int top = ascent - (floor26(pen_y + pos[i].y_offset) + g->bitmap_top);
            for (unsigned row = 0; row < b.rows; ++row)
                for (unsigned col = 0; col < b.width; ++col) {
                    const int x = left + int(col), y = top + int(row);
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    const uint8_t cover = b.buffer[size_t(row) * size_t(std::abs(b.pitch)) + col];
                    if (cover == 0) continue;
                    uint8_t &a = img.rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3];
                    a = std::max(a, cover);  // overlapping glyphs: the stronger cover
                    img.ink_left = std::min(img.ink_left, x);
                    img.ink_top = std::min(img.ink_top, y);
                    img.ink_right = std::max(img.ink_right, x + 1);
                    img.ink_bottom = std::max(img.ink_bottom, y + 1);
                }
        }
        pen_x += pos[i].x_advance;
        pen_y += pos[i].y_advance;
    }
    if (img.ink_right == 0) img.ink_left = img.ink_top = 0;
    *out = std::move(img);
    return true;
}

}  // namespace kov::media
