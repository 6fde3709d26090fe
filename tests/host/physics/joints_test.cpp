// Joints hold their bodies as their kind says, break past their impulse, and refuse what
// they cannot be made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/host/physics/physics_scripts.hpp"

namespace kov::test::physics {
namespace {

using cli::testing::run_script;
using Vec = std::array<double, 3>;

// v turned by the unit quaternion q (x, y, z, w).
Vec turned(const std::array<double, 4> &q, const Vec &v) {
    const Vec u{q[0], q[1], q[2]};
    auto cross = [](const Vec &a, const Vec &b) {
        return Vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    Vec t = cross(u, v);
    for (double &x : t) x *= 2;
    Vec c = cross(u, t);
    return {v[0] + q[3] * t[0] + c[0], v[1] + q[3] * t[1] + c[1], v[2] + q[3] * t[2] + c[2]};
}

struct Held {
    std::vector<Vec> at;
    std::vector<std::array<double, 4>> turn;
    std::string out, err;
};

// A bar of 2 × 0.2 × 0.2 centred at (1, 5, 0), held by joint, for 2 s, in steps of 1/240 s:
// Bullet corrects a joint's drift a step after it happens, so at 1/60 s a swinging hinge's
// anchor wanders up to 1e-2, at 1/240 s less than 1e-3.
Held hold(const std::string &joint, const std::string &bar = "@size 1 0.1 0.1 @position 1 5 0") {
    auto r = run_script(
        kWorld + "send w sendphys timestep 0.004166666666666667\nsend w sendphys maxsubsteps 10\n" +
            "new bar zel.phys.rigidbody @worldname p @report 1 " + bar + "\n" + joint +
            "\nsend w 1\nrun 2s\n",
        "--renderer raster");
    EXPECT_EQ(r.status, 0) << r.err;
    return {positions_of(r.out, "bar"), quats_of(r.out, "bar"), r.out, r.err};
}

double farthest(const Held &r, const std::function<double(const Vec &, const std::array<double, 4> &)> &off) {
    double worst = 0;
    for (size_t i = 0; i < r.at.size() && i < r.turn.size(); ++i)
        worst = std::max(worst, off(r.at[i], r.turn[i]));
    return worst;
}

TEST(Joints, AHingeKeepsItsAnchorWhileTheBarSwings) {
    Held r = hold("new j zel.phys.joint @body1 bar @kind hinge @anchor 0 5 0 @axis 0 0 1");
    ASSERT_GT(r.at.size(), 100u);
    // The bar's end, (-1, 0, 0) from its centre, is the anchor.
    EXPECT_LT(farthest(r,
                       [](const Vec &p, const auto &q) {
                           Vec end = turned(q, {-1, 0, 0});
                           return std::hypot(p[0] + end[0] - 0, p[1] + end[1] - 5, p[2] + end[2]);
                       }),
              1e-3);
    const double lowest = std::ranges::min(r.at, {}, [](const Vec &p) { return p[1]; })[1];
    EXPECT_LT(lowest, 4.1);  // it swung down, about the hinge
    EXPECT_NEAR(farthest(r, [](const Vec &p, const auto &) { return std::abs(p[2]); }), 0,
                1e-4);  // in its plane
}

TEST(Joints, EachKindHoldsWhatItShould) {
    struct Case {
        std::string joint;
        std::function<double(const Vec &, const std::array<double, 4> &)> off;  // 0 when held as it should be
        double within;
    };
    const Case cases[] = {
        // A point joint at the bar's end: the end stays, the bar may turn any way.
        {"new j zel.phys.joint @body1 bar @kind point @anchor 0 5 0",
         [](const Vec &p, const auto &q) {
             Vec end = turned(q, {-1, 0, 0});
             return std::hypot(p[0] + end[0], p[1] + end[1] - 5, p[2] + end[2]);
         },
         1e-2},
        // A slider at 45 degrees: the bar slides down it, never off it, never turning.
        {"new j zel.phys.joint @body1 bar @kind slider @anchor 1 5 0 @axis 1 1 0",
         [](const Vec &p, const auto &q) { return std::abs((p[0] - 1) - (p[1] - 5)) + std::abs(q[3] - 1); },
         1e-3},
        // Fixed to the world where it is: it stays.
        {"new j zel.phys.joint @body1 bar @kind fixed @anchor 1 5 0",
         [](const Vec &p, const auto &) { return std::hypot(p[0] - 1, p[1] - 5, p[2]); }, 1e-2},
    };
    for (const Case &c : cases) {
        Held r = hold(c.joint);
        ASSERT_GT(r.at.size(), 100u) << c.joint;
        EXPECT_LT(farthest(r, c.off), c.within) << c.joint;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    // The slider let it move (it did not hold it still).
    Held slid = hold(cases[1].joint);
    EXPECT_LT(slid.at.back()[1], 4.0);
    // A spring to the world: it sags below the anchor and stays near it, bobbing.
    Held sprung =
        hold("new j zel.phys.joint @body1 bar @kind spring @anchor 1 5 0 @stiffness 200 @damping 0.5");
    const double low = std::ranges::min(sprung.at, {}, [](const Vec &p) { return p[1]; })[1];
    EXPECT_LT(low, 4.99);
    EXPECT_GT(low, 4.0);
}

TEST(Joints, ABrokenJointSaysSoOnceAndLetsGo) {
    Held r = hold("new j zel.phys.joint @body1 bar @kind point @anchor 0 5 0 @break_impulse 0.05",
                  "@size 1 0.1 0.1 @position 1 5 0 @mass 50");
    EXPECT_EQ(std::ranges::count(cli::testing::RunResult{0, r.out, ""}.out_lines(), "j.0: broken"), 1)
        << r.out;
    EXPECT_LT(r.at.back()[1], 0);  // fell away
}

TEST(Joints, RefusedValuesAreOneLineAndChangeNothing) {
    auto r = run_script(kWorld +
                            "new bar zel.phys.rigidbody @worldname p\n"
                            "new j zel.phys.joint @body1 bar\n"
                            "set j kind rope\nset j body1 nobody\nset j axis 0 0 0\nset j break_impulse -1\n"
                            "get j kind\nget j body1\nget j axis\nget j break_impulse\n",
                        "--renderer raster");
    auto err = r.err_lines();
    for (const char *line :
         {"t.kov:4: j: unknown kind rope; the kinds are point, hinge, slider, fixed and spring",
          "t.kov:5: j: body1: no body named nobody", "t.kov:6: j: axis needs a direction, not 0 0 0",
          "t.kov:7: j: break_impulse must be 0 or more, not -1.0"})
        EXPECT_EQ(std::ranges::count(err, std::string(line)), 1) << line << "\n" << r.err;
    auto out = r.out_lines();
    for (const char *line : {"j kind point", "j body1 bar", "j axis 0.0 0.0 1.0", "j break_impulse 0.0"})
        EXPECT_EQ(std::ranges::count(out, std::string(line)), 1) << line << "\n" << r.out;
}

}  // namespace
}  // namespace kov::test::physics
