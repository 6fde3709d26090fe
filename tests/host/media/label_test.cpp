// zel.gl.label: the line's box is FreeType's, the ink lands where @position and @align put
// it, both renderers show the same pixels, and an unknown font is one line and DejaVu.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "clips.hpp"
#include "kovhost/media/text_raster.hpp"
#include "run_support.hpp"

namespace kov::media::testing {
namespace {

using cli::testing::last_run_dir;
using cli::testing::run_script;
using cli::testing::RunResult;

// "HHH" has no kerning, so FreeType's own advances give its width.
TEST(Label, TheLineBoxAndInkAreFreeTypesMetrics) {
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, default_font_file().c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 24), 0);
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_RENDER), 0);
    const FT_GlyphSlot g = face->glyph;
    const int ascent = int(std::ceil(face->size->metrics.ascender / 64.0));
    const int descent = int(std::floor(face->size->metrics.descender / 64.0));
    TextImage img;
    std::string why;
    ASSERT_TRUE(render_text("HHH", default_font_file(), 24, 4096, &img, &why)) << why;
    EXPECT_EQ(img.width, int(std::ceil(3 * g->advance.x / 64.0)));
    EXPECT_EQ(img.height, ascent - descent);
    EXPECT_EQ(img.baseline, ascent);
    EXPECT_EQ(img.ink_left, g->bitmap_left);
    EXPECT_EQ(img.ink_top, ascent - g->bitmap_top);
    EXPECT_EQ(img.ink_bottom - img.ink_top, int(g->bitmap.rows));
    EXPECT_EQ(img.ink_right, int(2 * g->advance.x / 64) + g->bitmap_left + int(g->bitmap.width));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
// Where the frame differs from its top-left pixel (the erase colour).
Box ink_of(const std::vector<uint8_t> &px, int width) {
    Box b;
    for (size_t i = 0; i < px.size(); i += 4)
        if (!std::equal(&px[i], &px[i] + 4, &px[0])) {
            int x = int(i / 4) % width, y = int(i / 4) / width;
            b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1),
                 std::max(b.bottom, y + 1)};
        }
    return b;
}

TEST(Label, DrawsTheSamePixelsOnBothRenderersWherePlaced) {
    const std::string script =
        "new w zel.world @size 160 48 @name txt\nset w output_matrix 1\n"
        "set w matrix_mode_async 0\n"
        "new t zel.gl.label txt @size 24 @color 1.0 1.0 0.0 1.0 @align 1 @position 0.0 -0.3 0.0\n"
        "send t text \"Hello, wörld\"\nget t bounds\nsend w bang\nsend w bang\nsave w.0 l.png\n";
    TextImage img;
    std::string why;
    ASSERT_TRUE(render_text("Hello, wörld", default_font_file(), 24, 4096, &img, &why)) << why;
    std::vector<uint8_t> frames[2];
    for (int i = 0; i < 2; ++i) {
        RunResult r = run_script(script, i == 0 ? "--renderer gl" : "--renderer raster");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, ::testing::HasSubstr("t bounds " + std::to_string(img.width) + " " +
                                                std::to_string(img.height) + "\n"));
        frames[i] = png_pixels(last_run_dir() + "/l.png");
    }
    ASSERT_EQ(frames[0].size(), 160u * 48 * 4);
    EXPECT_TRUE(frames[0] == frames[1]) << "gl and raster differ";
    // Centred on x = 0, its baseline at y = -0.3 (31.2 pixels down of 48, on the whole pixel).
    const int left = int(std::lround(80 - img.width / 2.0)), baseline_row = 31;
    Box b = ink_of(frames[0], 160);
    EXPECT_EQ(b.left, left + img.ink_left);
    EXPECT_EQ(b.right, left + img.ink_right);
    EXPECT_EQ(b.top, baseline_row - img.baseline + img.ink_top);
    EXPECT_EQ(b.bottom, baseline_row - img.baseline + img.ink_bottom);
    // Fully covered pixels are the colour asked for.
    bool yellow = false;
    for (size_t i = 0; i < frames[0].size(); i += 4)
        yellow |= frames[0][i] == 255 && frames[0][i + 1] == 255 && frames[0][i + 2] == 0;
    EXPECT_TRUE(yellow);
}

TEST(Label, AnUnknownFontIsOneLineAndTheDefaultIsUsed) {
    const std::string script =
        "new w zel.world @size 64 32 @name txt\nset w output_matrix 1\n"
        "set w matrix_mode_async 0\nnew t zel.gl.label txt @size 16\n"
        "send t text Hi\nset t font FONT\nsend w bang\nsend w bang\nsave w.0 l.png\n";
    std::vector<uint8_t> frames[2];
    RunResult r[2];
    for (int i = 0; i < 2; ++i) {
        std::string s = script;
        s.replace(s.find("FONT"), 4, i == 0 ? default_font_file() : clip_dir() + "/no_font.ttf");
        r[i] = run_script(s, "--renderer raster");
        frames[i] = png_pixels(last_run_dir() + "/l.png");
    }
    EXPECT_EQ(r[0].err, "");
    EXPECT_EQ(r[1].err_lines().size(), 1u) << r[1].err;
    EXPECT_THAT(r[1].err,
                ::testing::HasSubstr("t: cannot use the font " + clip_dir() + "/no_font.ttf: no font file " +
                                     clip_dir() + "/no_font.ttf; DejaVu Sans instead"));
    EXPECT_FALSE(frames[0].empty());
    EXPECT_TRUE(frames[0] == frames[1]);
}

}  // namespace
}  // namespace kov::media::testing
