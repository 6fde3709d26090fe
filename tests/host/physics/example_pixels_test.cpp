// examples/physics.kov prints its reviewed transcript, and at its end every box has come to rest
// on the ground and the last frame shows a box where each box's centre lands on the screen, on
// either renderer. One run per renderer checks both.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "kovhost/render/draw_list.hpp"
#include "kovhost/scene/image_read.hpp"
#include "tests/host/physics/physics_scripts.hpp"

namespace kov::test::physics {
namespace {

using cli::testing::last_run_dir;
using cli::testing::read_file;
using cli::testing::run_script;

std::array<double, 4> numbers_after(const std::string &out, const std::string &head) {
    std::array<double, 4> v{};
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(head)) {
            std::istringstream words(line.substr(head.size()));
            for (double &x : v) words >> x;
        }
    return v;
}

TEST(ExamplePixels, TheExamplePrintsItsTranscriptAndItsBoxesRestOnTheGroundWhereTheFrameShowsThem) {
    std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/physics.kov");
    // After its last line, where every box is and how fast it moves.
    script += "echo the boxes\nget w quat\n";
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const std::string name = "box" + std::to_string(r) + std::to_string(c);
            script += "get " + name + " position\nget " + name + " velocity\n";
        }
    const std::string transcript =
        read_file(std::string(KOV_SOURCE_DIR) + "/tests/host/cli/transcripts/physics.txt");
    ASSERT_FALSE(transcript.empty());
    for (const char *renderer : {"raster", "gl"}) {
        auto r = run_script(script, std::string("--renderer ") + renderer, "physics.kov");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const size_t split = r.out.find("the boxes\n");
        ASSERT_NE(split, std::string::npos);
        EXPECT_EQ(r.out.substr(0, split), transcript) << renderer;
        const std::string at_end = r.out.substr(split);
        scene::RgbaImage frame;
        std::string why;
        ASSERT_TRUE(scene::read_png(last_run_dir() + "/physics_frames/000120.png", &frame, &why)) << why;
        EXPECT_FALSE(std::filesystem::exists(last_run_dir() + "/physics_frames/000121.png"));

        // How the frame sees the scene: the default camera, the scene node's turn and its scale.
        const auto q = numbers_after(at_end, "w quat ");
        render::Camera camera;
        const render::Mat4 to_clip =
            render::projection_matrix(camera, float(frame.width) / float(frame.height)) *
            render::view_matrix(camera) *
            render::rotation(float(q[0]), float(q[1]), float(q[2]), float(q[3])) *
            render::scaling(0.1f, 0.1f, 0.1f);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 5; ++col) {
                const std::string name = "box" + std::to_string(row) + std::to_string(col);
                const auto p = numbers_after(at_end, name + " position "),
                           v = numbers_after(at_end, name + " velocity ");
                // On the ground (y -6): its centre between a face's half-width and a corner's
                // above it, and not moving (a millimetre a second at most).
                EXPECT_GT(p[1], -6 + 0.6 - 0.05) << name << " " << renderer;
                EXPECT_LT(p[1], -6 + 0.6 * std::sqrt(3.0) + 0.05) << name << " " << renderer;
                EXPECT_LT(std::hypot(v[0], v[1], v[2]), 1e-3) << name << " " << renderer;

                float w = 1;
                auto c = render::transform_point(to_clip, {float(p[0]), float(p[1]), float(p[2])}, &w);
                const int x = int((c[0] / w + 1) / 2 * float(frame.width));
                const int y = int((1 - c[1] / w) / 2 * float(frame.height));
                ASSERT_TRUE(x >= 0 && x < frame.width && y >= 0 && y < frame.height) << name;
                const uint8_t *px = frame.pixels.data() + (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
                // Not the blue behind the scene, and not the brown ground (0.6 0.5 0.35 lit: red
                // over blue by 1.7): a box, seen or in front of it another box or the ball.
                const bool background = px[0] == 25 && px[1] == 51 && px[2] == 127;
                const double red_over_blue = px[2] > 0 ? double(px[0]) / px[2] : 99;
                const double green_over_blue = px[2] > 0 ? double(px[1]) / px[2] : 99;
                const bool ground = std::abs(red_over_blue - 0.6 / 0.35) < 0.15 &&
                                    std::abs(green_over_blue - 0.5 / 0.35) < 0.15;
                EXPECT_FALSE(background || ground)
                    << name << " at " << x << "," << y << " on " << renderer << ": " << int(px[0]) << " "
                    << int(px[1]) << " " << int(px[2]);
            }
    }
}

}  // namespace
}  // namespace kov::test::physics
