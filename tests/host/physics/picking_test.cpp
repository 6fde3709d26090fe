// Picking and dragging bodies with the mouse: "pick X Y" answers the body each pixel of a frame
// shows (and none where the frame shows none), and a press on a body drags it while the
// world's mouse manipulator is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "kovhost/scene/image_read.hpp"
#include "tests/host/physics/physics_scripts.hpp"

namespace kov::test::physics {
namespace {

using cli::testing::last_run_dir;
using cli::testing::run_script;

// What a pixel of the frame below shows, from its colour: the bodies are lit pure red, green
// and blue, the background is grey.
std::string shown_at(const scene::RgbaImage &f, int x, int y) {
    const uint8_t *p = f.pixels.data() + (size_t(y) * size_t(f.width) + size_t(x)) * 4;
    if (p[0] == p[1] && p[1] == p[2]) return "none";
    if (p[1] == 0 && p[2] == 0) return "cube";
    if (p[0] == 0 && p[2] == 0) return "ball";
    if (p[0] == 0 && p[1] == 0) return "ground";
    return "?";
}
// The same, or "?" where a neighbour differs: on an outline the drawn mesh and the shape
// Bullet collides with may part by a pixel (a sphere is drawn as facets inside it).
std::string shown_around(const scene::RgbaImage &f, int x, int y) {
    const std::string here = shown_at(f, x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(x + dx, 0, f.width - 1), ny = std::clamp(y + dy, 0, f.height - 1);
            if (shown_at(f, nx, ny) != here) return "?";
        }
    return here;
}

TEST(Picking, EachPixelAnswersTheBodyTheFrameShowsThereOnTheTurnedView) {
    // A box, a ball and a ground square seen from above and turned, with background all round
    // the square: a plane collides everywhere, but is picked only where it is drawn.
    constexpr int kW = 160, kH = 120, kEvery = 4;
    std::string script =
        "new w zel.world @size 160 120 @output_matrix 1 @matrix_mode_async 0 @phys_worldname p @enable 0\n"
        "set w erase_color 0.5 0.5 0.5 1\nset w rotatexyz 30 -25 0\nset w scale 0.8 0.8 0.8\n"
        "send w sendphys gravity 0 0 0\n"
        "new ground zel.phys.rigidbody @worldname p @shape plane @position 0 -0.8 0 @size 1 1 1 "
        "@color 0 0 1 1\n"
        "new cube zel.phys.rigidbody @worldname p @size 0.3 0.4 0.3 @position -0.6 -0.2 0 @rotatexyz 0 30 0 "
        "@color 1 0 0 1\n"
        "new ball zel.phys.rigidbody @worldname p @shape sphere @size 0.4 @position 0.55 0 0.2 @color 0 1 0 "
        "1\n"
        "send w 1\nrun 50ms\nrecord w.0 frames\nrun 17ms\nrecord off\n";
    for (int y = 0; y < kH; y += kEvery)
        for (int x = 0; x < kW; x += kEvery)
            script += "send w sendphys pick " + std::to_string(x) + " " + std::to_string(y) + "\n";
    for (const char *renderer : {"raster", "gl"}) {
        auto r = run_script(script, std::string("--strict --renderer ") + renderer);
        ASSERT_EQ(r.status, 0) << r.err;
        scene::RgbaImage frame;
        std::string why;
        ASSERT_TRUE(scene::read_png(last_run_dir() + "/frames/000001.png", &frame, &why)) << why;
        ASSERT_EQ(frame.width, kW);
        std::vector<std::string> picks;
        for (const std::string &l : r.out_lines())
            if (l.starts_with("w.2: pick ")) picks.push_back(l.substr(10));
        ASSERT_EQ(picks.size(), size_t(kW / kEvery * (kH / kEvery)));
        std::map<std::string, int> agreed;
        size_t i = 0;
        for (int y = 0; y < kH; y += kEvery)
            for (int x = 0; x < kW; x += kEvery, ++i) {
                std::istringstream words(picks[i]);
                std::string body;
                double p[3] = {0, 0, 0};
                words >> body >> p[0] >> p[1] >> p[2];
                // Where the ray meets a body is on its surface (for the ball as Bullet's ray
                // cast finds a round shape: within its tolerance, far under a pixel's 0.02).
                if (body == "ball") {
                    EXPECT_NEAR(std::hypot(p[0] - 0.55, p[1], p[2] - 0.2), 0.4, 3e-3);
                } else if (body == "ground") {
                    EXPECT_NEAR(p[1], -0.8, 1e-5);
                }
                const std::string shown = shown_around(frame, x, y);
                if (shown == "?") continue;
                EXPECT_EQ(body, shown) << "pixel " << x << "," << y << " on " << renderer;
                ++agreed[shown];
            }
        // Every body and the background were checked somewhere, each over a good area.
        for (const char *what : {"none", "cube", "ball", "ground"})
            EXPECT_GT(agreed[what], 20) << what << " on " << renderer;
    }
}

TEST(Picking, AskedWrongItSaysSoInOneLineAndAnswersNothing) {
    struct Case {
        std::string script, says;
    };
    const Case cases[] = {
        {kWorld + "send w sendphys pick 3\n",
         "t.kov:2: w: zel_phys_world#2: pick needs two numbers X Y, window pixels from the top-left"},
        {kWorld + "send w sendphys pick x 3\n",
         "t.kov:2: w: zel_phys_world#2: pick needs two numbers X Y, window pixels from the top-left"},
        {kWorld + "send w sendphys pick 1 2 3\n",
         "t.kov:2: w: zel_phys_world#2: pick needs two numbers X Y, window pixels from the top-left"},
        {kWorld + "send w sendphys pick 3 nan\n",
         "t.kov:2: w: zel_phys_world#2: pick needs two numbers X Y, window pixels from the top-left"},
        // A physics world of its own draws nowhere yet: no window to pick in.
        {"new q zel.phys.world q\nsend q pick 3 4\n",
         "t.kov:2: q: pick needs a window: it draws into none yet"},
    };
    for (const Case &c : cases) {
        auto r = run_script(c.script, "--renderer raster");
        EXPECT_EQ(r.err_lines(), std::vector<std::string>{c.says}) << c.script;
        EXPECT_EQ(r.out.find("pick"), std::string::npos) << r.out;
    }
}

// A box resting on the ground at (0.5, -0.5, 0): its front face's middle is near pixel
// (56, 46) of the 80 × 60 window.
const std::string kRestingBox =
    "new ground zel.phys.rigidbody @worldname p @shape plane @position 0 -0.75 0 @size 2 2 2\n"
    "new box zel.phys.rigidbody @worldname p @size 0.25 0.25 0.25 @position 0.5 -0.5 0\n"
    "send w 1\nrun 100ms\nget box position\n";

double height_of(const std::string &out, int which) {
    std::istringstream in(out);
    int seen = 0;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("box position ") && seen++ == which) {
            std::istringstream words(line.substr(13));
            double x = 0, y = 0;
            words >> x >> y;
            return y;
        }
    ADD_FAILURE() << "no box position " << which << " in\n" << out;
    return 0;
}

TEST(MouseDrag, APressedBodyFollowsThePointerUntilTheReleaseOnlyWhileTheHandleIsOff) {
    struct Case {
        const char *what, *world_attrs;
        int x, y, button;  // the press, then a drag to (x, 20) and the release there
        bool drags, turns;
    };
    const Case cases[] = {
        {"left button on the box", "", 56, 46, 1, true, false},
        {"with the world's handle on", "@auto_handle 1", 56, 46, 1, false, true},
        {"right button", "", 56, 46, 3, false, false},
        {"on the ground, which does not move", "", 10, 55, 1, false, false},
        {"beside everything", "", 75, 2, 1, false, false},
    };
    for (const Case &c : cases) {
        auto mouse = [&](int y, int button) {
            return "mouse w " + std::to_string(c.x) + " " + std::to_string(y) + " " + std::to_string(button) +
                   "\n";
        };
        auto r = run_script("new w zel.world @size 80 60 @phys_worldname p @enable 0 " +
                                std::string(c.world_attrs) + "\n" + kRestingBox + mouse(c.y, c.button) +
                                mouse(20, c.button) + "run 500ms\nget box position\nsend w sendphys pick " +
                                std::to_string(c.x) + " 20\nget w quat\n" + mouse(20, 0) +
                                "run 600ms\nget box position\n",
                            "--strict --renderer raster");
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        const double rest = height_of(r.out, 0), held = height_of(r.out, 1), after = height_of(r.out, 2);
        const bool turned = r.out.find("w quat 0.0 0.0 0.0 1.0") == std::string::npos;
        EXPECT_EQ(turned, c.turns) << c.what << "\n" << r.out;
        if (c.drags) {
            // Hung from the pointer 26 pixels up (about 0.8 m at that depth), the box is still
            // under it; let go, it falls back to the ground.
            EXPECT_GT(held, rest + 0.5) << c.what;
            EXPECT_NE(r.out.find("w.2: pick box "), std::string::npos) << r.out;
            EXPECT_LT(after, held - 0.5) << c.what;
            EXPECT_LT(after, -0.25) << c.what;
        } else {
            EXPECT_NEAR(held, rest, 1e-3) << c.what;
            EXPECT_NEAR(after, rest, 1e-3) << c.what;
        }
    }
}

// Whatever takes the held body out of the Bullet world takes the drag's joint first (run
// under the address sanitizer, a joint left behind would be stepped with a freed body).
TEST(MouseDrag, ABodyOrWorldThatGoesWhileHeldIsLetGo) {
    struct Case {
        const char *what, *line;
        bool box_stays;
    };
    const Case cases[] = {
        {"the box freed", "free box", false},
        {"the box disabled", "set box enable 0", true},
        {"the box made again at another size", "set box size 0.3 0.3 0.3", true},
        {"the box moved to another world", "set box worldname elsewhere", true},
        {"the world freed", "free w", true},
    };
    for (const Case &c : cases) {
        const bool window_stays = std::string(c.line) != "free w";
        const std::string script = "new w zel.world @size 80 60 @phys_worldname p @enable 0\n" + kRestingBox +
                                   "mouse w 56 46 1\nrun 100ms\n" + c.line + "\n" +
                                   (window_stays ? "mouse w 56 20 1\nrun 300ms\nmouse w 56 20 0\n" : "") +
                                   "run 100ms\n" + (c.box_stays ? "get box position\n" : "echo done\n");
        auto r = run_script(script, "--renderer raster");
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        if (c.box_stays) {
            // Let go where it was when it left: it has not followed the pointer up.
            EXPECT_LT(height_of(r.out, 1), -0.3) << c.what << "\n" << r.out;
        }
    }
}

}  // namespace
}  // namespace kov::test::physics
