// Each example in examples/ prints exactly its reviewed transcript, and the image example
// writes the frame it promises, on both renderers.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

struct Example {
    const char *name;
    const char *options;
};

constexpr const char *kRenderers[] = {"gl", "raster"};

class Examples : public ::testing::TestWithParam<std::tuple<Example, const char *>> {};

TEST_P(Examples, PrintTheirTranscript) {
    const auto &[e, renderer] = GetParam();
    const std::string source = std::string(KOV_SOURCE_DIR) + "/examples/" + e.name + ".kov";
    const std::string script = read_file(source);
    ASSERT_FALSE(script.empty()) << source;
    RunResult r =
        run_script(script, std::string(e.options) + " --renderer " + renderer, std::string(e.name) + ".kov");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              read_file(std::string(KOV_SOURCE_DIR) + "/tests/host/cli/transcripts/" + e.name + ".txt"));
}

INSTANTIATE_TEST_SUITE_P(
    All, Examples,
    ::testing::Combine(::testing::Values(Example{"first_look", ""}, Example{"render_to_image", ""},
                                         Example{"timing", "--stats"}, Example{"routing", ""},
                                         Example{"window_events", ""}, Example{"cornerpin_mouse", ""},
                                         Example{"shapes", ""}),
                       ::testing::ValuesIn(kRenderers)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

class ExampleImage : public ::testing::TestWithParam<const char *> {};

// The README's demo, drawn by either renderer, gives the same pixels.
TEST_P(ExampleImage, TheCheckerboardIsPillarboxedOnTheEraseColour) {
    const std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/render_to_image.kov");
    RunResult r = run_script(script, std::string("--renderer ") + GetParam(), "render_to_image.kov");
    ASSERT_EQ(r.status, 0) << r.err;
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(read_png(last_run_dir() + "/render_to_image.png", &img, &error)) << error;
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    auto px = [&](int x, int y) {
        const uint8_t *p = &img.pixels[(size_t(y) * 320 + size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> blue{26, 51, 128, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
    // The 64×64 board fills the height: 240×240 in the middle, 40-pixel bars either side.
    EXPECT_EQ(px(0, 0), blue);
    EXPECT_EQ(px(39, 120), blue);
    EXPECT_EQ(px(280, 120), blue);
    EXPECT_EQ(px(319, 239), blue);
    // Source squares are 8 pixels, 30 in the frame: white at the corners and in the middle of
    // the corner square, black in the middle of those beside it.
    EXPECT_EQ(px(40, 0), white);
    EXPECT_EQ(px(279, 239), white);
    EXPECT_EQ(px(40 + 15, 15), white);
    EXPECT_EQ(px(40 + 45, 15), black);
    EXPECT_EQ(px(40 + 15, 45), black);
    EXPECT_EQ(px(40 + 45, 45), white);
    // The inlet filters linearly: across a square's edge the board goes through greys.
    const std::vector<int> edge = px(40 + 30, 15);
    EXPECT_GT(edge[0], 0);
    EXPECT_LT(edge[0], 255);
    EXPECT_EQ(edge[0], edge[2]);
}

// The corner-pinned board turned by the drag: the drag from the centre 40 pixels right turns
// the scene 19.5° about the vertical axis (asin(40 / 120) on the arcball), which carries the
// pin's corners (110,20) (210,20) (290,220) (30,220) to about (110,14) (205,25) (267,207)
// (16,238). The points below sit at least two pixels inside or outside both quads.
TEST_P(ExampleImage, TheCornerPinnedBoardIsTurnedByTheDrag) {
    const std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/cornerpin_mouse.kov");
    RunResult r = run_script(script, std::string("--renderer ") + GetParam(), "cornerpin_mouse.kov");
    ASSERT_EQ(r.status, 0) << r.err;
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(read_png(last_run_dir() + "/cornerpin_mouse.png", &img, &error)) << error;
    ASSERT_EQ(img.width, 320);
    ASSERT_EQ(img.height, 240);
    auto blue = [&](int x, int y) {
        const uint8_t *p = &img.pixels[(size_t(y) * 320 + size_t(x)) * 4];
        return p[0] == 26 && p[1] == 51 && p[2] == 128 && p[3] == 255;
    };
    // The board's black, its white, or a grey between them where the linear filter crosses an
    // edge; never the blue of the erase.
    auto board = [&](int x, int y) {
        const uint8_t *p = &img.pixels[(size_t(y) * 320 + size_t(x)) * 4];
        return p[0] == p[1] && p[1] == p[2] && p[3] == 255;
    };
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {319, 239}, {160, 5}})
        EXPECT_TRUE(blue(x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{160, 120}, {110, 18}, {260, 200}, {25, 232}})
        EXPECT_TRUE(board(x, y)) << x << "," << y;
    // Inside the pin's own quad but turned away from: the right side went back and shrank.
    EXPECT_TRUE(blue(280, 215));
    EXPECT_TRUE(blue(200, 21));
    // Outside its own quad but brought near: the left side came forward and grew.
    EXPECT_TRUE(board(30, 228));
}

INSTANTIATE_TEST_SUITE_P(Renderers, ExampleImage, ::testing::ValuesIn(kRenderers),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace kov::cli::testing
