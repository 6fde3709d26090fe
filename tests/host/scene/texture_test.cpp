// zel.gl.texture as a script uses it: filled from a matrix or a file and shown through the
// world's inlet; what it refuses, each with one line from the texture and nothing changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "jpeg_craft.hpp"
#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

// A 64 × 48 world, erased blue, showing the texture tex stretched over all of it.
const char *kWorldShowingTex = R"(new w zel.world @size 64 48 @output_matrix 1 @matrix_mode_async 0
set w erase_color 0 0 1 1
send w zel_gl_texture tex
send w bang
save w.0 out.png
)";

RgbaImage frame() {
    RgbaImage img;
    std::string error;
    EXPECT_TRUE(read_png(last_run_dir() + "/out.png", &img, &error)) << error;
    return img;
}

std::array<int, 4> pixel(const RgbaImage &img, int x, int y) {
    const uint8_t *p = &img.pixels[(size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(Texture, FromAMatrixAndFromAJpegOnTheWorldsInlet) {
    for (const char *renderer : {"raster", "gl"}) {
        // From a matrix: one red pixel stretched over the whole frame.
        RunResult r = run_script(std::string("matrix red 1 1 rgba 255 0 0 255\n"
                                             "new t zel.gl.texture @name tex @dim 8 8\n"
                                             "send t zel_matrix red\n"
                                             "get t dim\n") +
                                     kWorldShowingTex,
                                 std::string("--strict --renderer ") + renderer);
        ASSERT_EQ(r.status, 0) << renderer << r.err;
        EXPECT_THAT(r.out, HasSubstr("t dim 1 1\n"));
        RgbaImage img = frame();
        EXPECT_EQ(pixel(img, 32, 24), (std::array<int, 4>{255, 0, 0, 255})) << renderer;

        // From a JPEG: a green one, near green after compression.
        std::vector<uint8_t> green(16 * 16 * 4);
        for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 200, green[i + 3] = 255;
        const std::vector<uint8_t> jpeg = kov::test::make_jpeg(green, 16, 16);
        r = run_script("echo made\n", "", "prep.kov");  // a fresh folder to put the file in
        const std::string file = last_run_dir() + "/green.jpg";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(jpeg.data()), long(jpeg.size()));
        r = run_script(
            "new t zel.gl.texture @name tex\nsend t read " + file + "\nget t dim\n" + kWorldShowingTex,
            std::string("--strict --renderer ") + renderer);
        ASSERT_EQ(r.status, 0) << renderer << r.err;
        EXPECT_THAT(r.out, HasSubstr("t dim 16 16\n"));
        const std::array<int, 4> p = pixel(frame(), 32, 24);
        EXPECT_NEAR(p[0], 0, 4) << renderer;
        EXPECT_NEAR(p[1], 200, 4) << renderer;
        EXPECT_NEAR(p[2], 0, 4) << renderer;
    }
}

TEST(Texture, RefusalsAreOneLineAndChangeNothing) {
    struct Case {
        const char *line;
        const char *says;
    };
    const Case cases[] = {
        {"set t filter blurry", "filter must be one of nearest, linear, mipmap"},
        {"set t wrap around", "wrap must be one of repeat, clamp, mirror"},
        {"set t dim 0 4", "dim must be two sizes between 1 and 16384"},
        {"send t zel_matrix nothing_here", "no matrix named nothing_here"},
        {"send t read /no/such/file.jpg", "can't read /no/such/file.jpg: No such file or directory"},
        {"send t read t.kov", "can't read t.kov: not a PNG or JPEG file"},
        {"set t dim 8000 8000", "no room for 8000x8000x1 pixels: over the memory cap"},
    };
    for (const Case &c : cases) {
        RunResult r = run_script(std::string("new t zel.gl.texture @name tex @dim 4 4\n"
                                             "new f zel.world @size 8 8\n") +
                                     c.line + "\nget t dim\nget t filter\nget t wrap\n",
                                 "--max-memory 64M");
        // One line, in the texture's own words, under the name the patch gave its box.
        EXPECT_THAT(r.err, HasSubstr(std::string(": t: ") + c.says)) << c.line;
        size_t lines = 0;
        for (const std::string &l : r.err_lines()) lines += l.find(": t: ") != std::string::npos;
        EXPECT_EQ(lines, 1u) << c.line << "\n" << r.err;
        EXPECT_THAT(r.out, HasSubstr("t dim 4 4\nt filter linear\nt wrap repeat\n")) << c.line;
    }
}

}  // namespace
}  // namespace kov::cli::testing
