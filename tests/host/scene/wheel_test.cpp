// The script's `wheel`: a scroll in a window, which the mouse manipulator takes as a zoom, the
// same way as a person's wheel on the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

size_t red_pixels(const std::string &file) {
    RgbaImage img;
    std::string error;
    EXPECT_TRUE(read_png(file, &img, &error)) << error;
    size_t n = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) n += img.pixels[i] > 128 && img.pixels[i + 2] < 64;
    return n;
}

TEST(Wheel, TurnsTheManipulatorsZoom) {
    RunResult r = run_script(
        "new w zel.world scene @size 160 120 @output_matrix 1 @matrix_mode_async 0\n"
        "set w erase_color 0 0 0 1\nset w auto_handle 1\n"
        "new s zel.gl.shape scene @shape sphere @color 1 0 0 1 @scale 0.3 0.3 0.3\n"
        "send w bang\nsave w.0 before.png\n"
        "wheel w 5\nget w position\n"
        "send w bang\nsave w.0 nearer.png\n"
        "wheel w -7.5 20 20\nget w position\n",
        "--strict");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("w position 0.0 0.0 0.5\n"));
    EXPECT_THAT(r.out, HasSubstr("w position 0.0 0.0 -0.25\n"));
    // Nearer, the sphere covers more of the frame.
    EXPECT_GT(red_pixels(last_run_dir() + "/nearer.png"), red_pixels(last_run_dir() + "/before.png") * 3 / 2);
}

TEST(Wheel, WrongWordsFailTheLine) {
    struct Case {
        const char *line, *says;
    };
    for (const Case &c :
         {Case{"wheel w up", "DY must be a number, not up"},
          Case{"wheel w 1 5", "usage: wheel NAME DY [X Y]"},
          Case{"wheel w inf", "DY must be a number, not inf"}, Case{"wheel nobody 1", "nobody"}}) {
        RunResult r = run_script(std::string("new w zel.world @size 160 120\n") + c.line + "\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_THAT(r.err, HasSubstr(c.says)) << c.line;
    }
}

}  // namespace
}  // namespace kov::cli::testing
