// examples/physics.kov, one second in: every box has come to rest on the ground, and the frame
// shows a box where each box's centre lands on the screen, on either renderer.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(ExamplePixels, AfterOneSecondTheBoxesRestOnTheGroundWhereTheFrameShowsThem) {
    std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/physics.kov");
    // The same run, with every box's place asked after 1 s (the 60th frame, at 983 ms) and again
    // after 2 s.
    std::string asks = "get w quat\n";
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) asks += "get box" + std::to_string(r) + std::to_string(c) + " position\n";
    const size_t run = script.find("run 2s\n");
    ASSERT_NE(run, std::string::npos);
    script.replace(run, 7, "run 1s\n" + asks + "echo later\nrun 1s\n" + asks);
    for (const char *renderer : {"raster", "gl"}) {
        auto r = run_script(script, std::string("--renderer ") + renderer);
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t split = r.out.find("later\n");
        ASSERT_NE(split, std::string::npos);
        const std::string at_1s = r.out.substr(0, split), at_2s = r.out.substr(split);
        scene::RgbaImage frame;
        std::string why;
        ASSERT_TRUE(scene::read_png(last_run_dir() + "/physics_frames/000060.png", &frame, &why)) << why;

        // How the frame sees the scene: the default camera, the scene node's turn and its scale.
        const auto q = numbers_after(at_1s, "w quat ");
        render::Camera camera;
        const render::Mat4 to_clip =
            render::projection_matrix(camera, float(frame.width) / float(frame.height)) *
            render::view_matrix(camera) *
            render::rotation(float(q[0]), float(q[1]), float(q[2]), float(q[3])) *
            render::scaling(0.1f, 0.1f, 0.1f);
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 5; ++col) {
                const std::string name = "box" + std::to_string(row) + std::to_string(col);
                const auto p = numbers_after(at_1s, name + " position "),
                           later = numbers_after(at_2s, name + " position ");
                // On the ground (y -6): its centre between a face's half-width and a corner's
                // above it, and still there a second later.
                EXPECT_GT(p[1], -6 + 0.6 - 0.05) << name << " " << renderer;
                EXPECT_LT(p[1], -6 + 0.6 * std::sqrt(3.0) + 0.05) << name << " " << renderer;
                EXPECT_LT(std::hypot(p[0] - later[0], p[1] - later[1], p[2] - later[2]), 0.1) << name;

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
