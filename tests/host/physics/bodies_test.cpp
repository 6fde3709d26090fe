// What a patch sees of bodies and their world: refused values, contacts, a world that goes
// and comes back, renaming, pausing, reset, and the same run twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "tests/host/physics/physics_scripts.hpp"

namespace kov::test::physics {
namespace {

using cli::testing::run_script;

int count(const std::vector<std::string> &lines, const std::string &line) {
    return int(std::ranges::count(lines, line));
}
bool has_line_starting(const std::vector<std::string> &lines, const std::string &head) {
    return std::ranges::any_of(lines, [&](const std::string &l) { return l.starts_with(head); });
}

TEST(Bodies, BadValuesAreOneLineNamingTheBodyAndChangeNothing) {
    struct Case {
        std::string line, says, attr, unchanged;
    };
    const Case cases[] = {
        {"set s shape triangle", "s: unknown shape triangle", "shape", "s shape sphere"},
        {"set s mass -1", "s: mass must be 0 (static) or more, not -1.0", "mass", "s mass 2.0"},
        {"set s position nan 0 0", "s: position needs finite numbers, not nan 0.0 0.0", "position",
         "s position 0.0 5.0 0.0"},
        {"set s velocity 0 inf 0", "s: velocity needs finite numbers, not 0.0 inf 0.0", "velocity",
         "s velocity 0.0 0.0 0.0"},
        {"set s size 0 1 1", "s: size needs numbers above 0, not 0.0 1.0 1.0", "size", "s size 0.5 0.5 0.5"},
        {"set s damping 2 0", "s: damping needs two numbers from 0 to 1", "damping", "s damping 0.0 0.0"},
        {"set s quat 0 0 0 0", "s: quat needs four finite numbers, not all 0", "quat",
         "s quat 0.0 0.0 0.0 1.0"},
        {"send s force 1 2", "s: force needs three finite numbers X Y Z", "velocity",
         "s velocity 0.0 0.0 0.0"},
        {"send w sendphys gravity 0 nan 0", "w: zel_phys_world#2: gravity needs three finite numbers",
         "position", "s position 0.0 5.0 0.0"},
    };
    for (const Case &c : cases) {
        // The world is never started, so only the refused line could have changed anything.
        auto r = run_script(
            kWorld + "new s zel.phys.rigidbody @worldname p @shape sphere @mass 2 @position 0 5 0\n" +
                c.line + "\nget s " + c.attr + "\n",
            "--renderer raster");
        std::vector<std::string> err = r.err_lines();
        ASSERT_TRUE(has_line_starting(err, "t.kov:3: " + c.says)) << c.line << "\n" << r.err;
        EXPECT_EQ(std::ranges::count_if(err, [](const std::string &l) { return l.starts_with("t.kov:3: "); }),
                  1)
            << c.line << "\n"
            << r.err;
        EXPECT_EQ(count(r.out_lines(), c.unchanged), 1) << c.line << "\n" << r.out;
    }
}

TEST(Bodies, WordsBeforeTheAttributesAreOneLineAndTheAttributesStillApply) {
    // "zel.phys.rigidbody p" reads like the world's name, but a body takes it only as @worldname.
    struct Case {
        std::string made, says, asked, answer;
    };
    const Case cases[] = {
        {"new b zel.phys.rigidbody p @shape sphere",
         "b: takes no arguments but its @attributes (name the physics world with @worldname)", "get b shape",
         "b shape sphere"},
        {"new j zel.phys.joint p @kind hinge", "j: takes no arguments but its @attributes", "get j kind",
         "j kind hinge"},
    };
    for (const Case &c : cases) {
        auto r = run_script(kWorld + c.made + "\n" + c.asked + "\n", "--renderer raster");
        std::vector<std::string> err = r.err_lines();
        EXPECT_EQ(err, std::vector<std::string>{"t.kov:2: " + c.says}) << c.made << "\n" << r.err;
        EXPECT_EQ(count(r.out_lines(), c.answer), 1) << c.made << "\n" << r.out;
    }
    // Made as the docs show it, a body says nothing.
    auto r =
        run_script(kWorld + "new b zel.phys.rigidbody @worldname p @shape sphere\n", "--renderer raster");
    EXPECT_EQ(r.err, "");
}

const std::string kDrop =
    "new ground zel.phys.rigidbody @name floor @worldname p @shape plane\n"
    "new ball zel.phys.rigidbody @name rock @worldname p @shape sphere @position 0 2 0\n";

TEST(Bodies, AContactThatBeginsIsToldOnceByTheWorldAndByEachBody) {
    auto r = run_script(kWorld + kDrop + "send w 1\nrun 2s\n", "--renderer raster");
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = r.out_lines();
    auto once = [&](const std::string &head) {
        return std::ranges::count_if(out, [&](const std::string &l) { return l.starts_with(head); });
    };
    EXPECT_EQ(once("w.2: collision rock floor "), 1) << r.out;
    EXPECT_EQ(once("ball.0: collision floor "), 1) << r.out;
    EXPECT_EQ(once("ground.0: collision rock "), 1) << r.out;
    // Where and how hard: at the bottom of a ball of radius 0.5 that fell 1.5 m.
    auto line =
        std::ranges::find_if(out, [](const std::string &l) { return l.starts_with("w.2: collision"); });
    std::istringstream words(line->substr(std::string("w.2: collision rock floor ").size()));
    double x, y, z, impulse;
    words >> x >> y >> z >> impulse;
    EXPECT_NEAR(y, 0, 0.05);
    EXPECT_GT(impulse, 0);

    auto quiet = run_script(kWorld + kDrop + "set ground report_collisions 0\nsend w 1\nrun 2s\n",
                            "--renderer raster");
    auto q = quiet.out_lines();
    EXPECT_FALSE(has_line_starting(q, "ground.0: collision")) << quiet.out;
    EXPECT_TRUE(has_line_starting(q, "ball.0: collision floor ")) << quiet.out;
    EXPECT_TRUE(has_line_starting(q, "w.2: collision rock floor ")) << quiet.out;
}

TEST(Bodies, BodiesStopWithTheirWorldAndJoinTheNextOfThatName) {
    auto r = run_script(
        kWorld + kDrop +
            "send w 1\nrun 200ms\nfree w\nget ball position\nrun 200ms\nget ball position\n"
            "new w2 zel.world @size 32 24 @phys_worldname p\nsend w2 1\nrun 200ms\nget ball position\n",
        "--renderer raster");
    ASSERT_EQ(r.status, 0) << r.err;
    auto err = r.err_lines();
    EXPECT_EQ(count(err, "t.kov:6: ground: stopped: its physics world was freed (p)"), 1) << r.err;
    EXPECT_EQ(count(err, "t.kov:6: ball: stopped: its physics world was freed (p)"), 1) << r.err;
    EXPECT_EQ(std::ranges::count_if(err, [](const std::string &l) { return l.starts_with("t.kov:6: "); }), 2)
        << r.err;
    std::vector<std::string> got;
    for (const std::string &l : r.out_lines())
        if (l.starts_with("ball position ")) got.push_back(l);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], got[1]);  // stopped where it was
    EXPECT_NE(got[1], got[2]);  // falling again in the new world
}

TEST(Bodies, RenamingTheWorldMovesWhichBodiesItHolds) {
    auto r = run_script(kWorld + kDrop +
                            "new other zel.phys.rigidbody @worldname q @position 5 5 0\n"
                            "send w 1\nrun 100ms\nset w phys_worldname q\nrun 200ms\n"
                            "get ball position\nget other position\n",
                        "--renderer raster");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err_lines(), "t.kov:7: ball: stopped: its physics world was renamed (p)"), 1) << r.err;
    EXPECT_EQ(count(r.err_lines(), "t.kov:7: ground: stopped: its physics world was renamed (p)"), 1)
        << r.err;
    auto out = r.out_lines();
    EXPECT_FALSE(has_line_starting(out, "other position 5.0 5.0 ")) << r.out;  // q's body falls
    EXPECT_TRUE(has_line_starting(out, "ball position 0.0 1.9")) << r.out;     // p's stopped early

    // The world's own name moving (its node, which the physics world draws into) keeps it going.
    auto moved =
        run_script(kWorld + kDrop + "send w 1\nrun 100ms\nset w name elsewhere\nrun 1s\nget ball position\n",
                   "--renderer raster");
    auto resting = positions_of("ball.0: " + moved.out_lines().back().substr(5), "ball");
    ASSERT_EQ(resting.size(), 1u) << moved.out;
    EXPECT_NEAR(resting[0][1], 0.5, 1e-3) << moved.out << moved.err;
}

TEST(Bodies, PausedTimeIsNotSimulatedAndResetPutsBodiesBack) {
    auto r = run_script(kWorld + kDrop +
                            "send w 1\nrun 200ms\nsend w sendphys enable 0\nget ball position\nrun 500ms\n"
                            "get ball position\nsend w sendphys enable 1\nrun 17ms\nget ball position\n"
                            "send w sendphys reset\nget ball position\nget ball velocity\n",
                        "--renderer raster");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> got;
    for (const std::string &l : r.out_lines())
        if (l.starts_with("ball position ") || l.starts_with("ball velocity ")) got.push_back(l);
    ASSERT_EQ(got.size(), 5u) << r.out;
    EXPECT_EQ(got[0], got[1]);  // paused
    // The first frame after the pause starts the count again: it moves one frame's worth at
    // most, not the half second it was paused.
    double before = std::stod(got[1].substr(got[1].find(' ', 13) + 1));
    double after = std::stod(got[2].substr(got[2].find(' ', 13) + 1));
    EXPECT_LT(before - after, 0.05);
    EXPECT_EQ(got[3], "ball position 0.0 2.0 0.0");
    EXPECT_EQ(got[4], "ball velocity 0.0 0.0 0.0");
}

TEST(Bodies, TheSameScriptPrintsTheSameOnEitherRenderer) {
    const std::string script =
        kWorld + kDrop +
        "set ball report 1\nset ball velocity 1 3 0.5\nset ball angular_velocity 0 2 1\n"
        "new box zel.phys.rigidbody @worldname p @position 0.2 4 0 @rotatexyz 30 10 0 @report 1\n"
        "send w 1\nrun 2s\n";
    auto first = run_script(script, "--renderer raster");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(has_line_starting(first.out_lines(), "box.0: collision")) << first.out;
    for (const char *renderer : {"raster", "gl"}) {
        auto again = run_script(script, std::string("--renderer ") + renderer);
        EXPECT_EQ(again.out, first.out) << renderer;
        EXPECT_EQ(again.err, first.err) << renderer;
    }
}

}  // namespace
}  // namespace kov::test::physics
