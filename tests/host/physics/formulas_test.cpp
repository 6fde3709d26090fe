// Bodies moving as the formulas say: free fall, coming to rest, the cap on substeps, bounces.
// Gravity 9.81 and no damping throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/host/physics/physics_scripts.hpp"

namespace kov::test::physics {
namespace {

using cli::testing::run_script;

constexpr double g = 9.81;

// Positions of ball after running script's scene for duration, reported every frame.
std::vector<std::array<double, 3>> fall(const std::string &scene, const std::string &duration) {
    auto r = run_script(kWorld + scene + "send w 1\nrun " + duration + "\n", "--renderer raster");
    EXPECT_EQ(r.status, 0) << r.err;
    return positions_of(r.out, "ball");
}

TEST(Formulas, FreeFallFollowsHalfGTSquared) {
    // Bullet integrates velocity before position (semi-implicit Euler), which after n steps of
    // dt has fallen g·dt²·n(n+1)/2: (n+1)/n times the formula. Steps of 1/480 s (8 per frame)
    // keep that within 0.5 % at 0.5 s; steps of 1/60 s would be 3.3 % over.
    auto p = fall(
        "send w sendphys timestep 0.0020833333333333333\n"
        "send w sendphys maxsubsteps 10\n"
        "new ball zel.phys.rigidbody @worldname p @shape sphere @position 0 100 0 @report 1\n",
        "600ms");
    ASSERT_GT(p.size(), 30u);
    const double fallen = 100 - p[30][1], want = 0.5 * g * 0.5 * 0.5;
    EXPECT_NEAR(fallen, want, want * 0.005);
    EXPECT_GT(fallen, want);  // the known bias, not chance
}

TEST(Formulas, ASphereComesToRestOnThePlaneAtItsRadius) {
    for (double radius : {1.0, 0.25}) {
        auto p = fall(
            "new ground zel.phys.rigidbody @worldname p @shape plane\n"
            "new ball zel.phys.rigidbody @worldname p @shape sphere @size " +
                std::to_string(radius) + " @position 0 3 0 @report 1\n",
            "3s");
        ASSERT_GT(p.size(), 150u);
        EXPECT_NEAR(p.back()[1], radius, 1e-2) << "radius " << radius;
        EXPECT_NEAR(p.back()[1], p[p.size() - 20][1], 1e-4) << "still moving, radius " << radius;
    }
}

TEST(Formulas, AtTenFramesASecondTheSubstepCapDecidesHowFarABodyFalls) {
    // Each frame brings 0.1 s, six steps of 1/60 s; Bullet takes at most maxsubsteps of them
    // and drops the rest, so after 10 frames the body has fallen n = 10·cap steps.
    for (int cap : {2, 5}) {
        auto p =
            fall("set w fps 10\nsend w sendphys maxsubsteps " + std::to_string(cap) +
                     "\nnew ball zel.phys.rigidbody @worldname p @shape sphere @position 0 100 0 @report 1\n",
                 "1050ms");  // the frames at 0 to 1000 ms: a run covers [start, end)
        ASSERT_EQ(p.size(), 11u) << "cap " << cap;
        const double dt = 1.0 / 60, n = 10.0 * cap;
        const double want = g * dt * dt * n * (n + 1) / 2;
        EXPECT_NEAR(100 - p[10][1], want, want * 1e-3) << "cap " << cap;
    }
}

TEST(Formulas, RestitutionOneBouncesBackRestitutionZeroStops) {
    auto highest_after_landing = [](const std::string &restitution) {
        auto p = fall(
            "new ground zel.phys.rigidbody @worldname p @shape plane @restitution 1\n"
            "new ball zel.phys.rigidbody @worldname p @shape sphere @size 1 @position 0 3 0 @report 1 "
            "@restitution " +
                restitution + "\n",
            "2s");
        auto landed =
            std::ranges::find_if(p, [](const auto &q) { return q[1] < 1.05; });  // touching the plane
        EXPECT_NE(landed, p.end());
        double top = 0;
        for (auto it = landed; it != p.end(); ++it) top = std::max(top, (*it)[1]);
        return top;
    };
    EXPECT_GT(highest_after_landing("1"), 2.5);   // back up near where it fell from
    EXPECT_LT(highest_after_landing("0"), 1.05);  // stays down
}

}  // namespace
}  // namespace kov::test::physics
