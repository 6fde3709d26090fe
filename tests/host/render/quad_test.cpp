// The geometry both renderers share: the projective map onto a quad, letterboxing inside one,
// and the scene node's view.

#include "kovhost/companions/render_names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace kov::companions;

void expect_near(Point got, Point want, const char *what) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

TEST(Quad, TheMapTakesTheUnitSquaresCornersOntoTheQuadAndBack) {
    struct Case {
        const char *what;
        Quad q;
    };
    for (const Case &c : {Case{"rectangle", rect_quad({3, 4, 10, 6})},
                          Case{"trapezoid", Quad{Point{24, 4}, {40, 4}, {62, 44}, {2, 44}}},
                          Case{"turned square", Quad{Point{5, 0}, {10, 5}, {5, 10}, {0, 5}}},
                          Case{"mirrored", Quad{Point{10, 0}, {0, 0}, {0, 10}, {10, 10}}}}) {
        Homography h, back;
        ASSERT_TRUE(square_to_quad(c.q, &h)) << c.what;
        ASSERT_TRUE(invert(h, &back)) << c.what;
        const Point unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (size_t i = 0; i < 4; ++i) {
            expect_near(h.apply(unit[i].x, unit[i].y), c.q[i], c.what);
            expect_near(back.apply(c.q[i].x, c.q[i].y), unit[i], c.what);
        }
    }
}

TEST(Quad, ACrossedOrFlatQuadHasNoMap) {
    Homography h;
    EXPECT_FALSE(square_to_quad(Quad{Point{0, 0}, {10, 10}, {10, 0}, {0, 10}}, &h));  // crossed
    EXPECT_FALSE(square_to_quad(Quad{Point{0, 0}, {5, 0}, {10, 0}, {0, 10}}, &h));    // three in a line
    EXPECT_FALSE(square_to_quad(Quad{Point{0, 0}, {10, 0}, {2, 2}, {0, 10}}, &h));    // not convex
}

TEST(Quad, OnlyAnUprightRectangleOnWholePixelsIsARectangle) {
    EXPECT_EQ(as_rect(rect_quad({-2, 3, 10, 6})), (Placement{-2, 3, 10, 6}));
    EXPECT_EQ(as_rect(Quad{Point{0.5, 0}, {10, 0}, {10, 6}, {0.5, 6}}), std::nullopt);
    EXPECT_EQ(as_rect(Quad{Point{0, 0}, {10, 1}, {10, 6}, {0, 6}}), std::nullopt);
    EXPECT_EQ(as_rect(Quad{Point{10, 0}, {0, 0}, {0, 6}, {10, 6}}), std::nullopt);  // mirrored
}

TEST(Quad, LetterboxingARectangleIsPlaceImageInsideIt) {
    EXPECT_EQ(letterbox(rect_quad({16, 8, 32, 32}), 2, 1), rect_quad({16, 16, 32, 16}));
    EXPECT_EQ(letterbox(rect_quad({0, 0, 640, 480}), 64, 64), rect_quad({80, 0, 480, 480}));
    // Elsewhere the image keeps its proportions in the quad's own coordinates, inside it.
    const Quad trapezoid{Point{20, 0}, {44, 0}, {64, 40}, {0, 40}};
    Quad in = letterbox(trapezoid, 4, 1);
    Homography h, back;
    ASSERT_TRUE(square_to_quad(trapezoid, &h));
    ASSERT_TRUE(invert(h, &back));
    for (const Point &p : in) {
        Point uv = back.apply(p.x, p.y);
        EXPECT_NEAR(uv.x, std::round(uv.x), 1e-9);  // the full width
        EXPECT_GT(uv.y, 0.1);                       // bars above and below
        EXPECT_LT(uv.y, 0.9);
    }
}

TEST(Quad, TheViewTurnsAndMovesAboutTheTargetsCentre) {
    const Quad q = rect_quad({0, 0, 64, 48});
    EXPECT_EQ(through(q, View{}, 64, 48), q);
    // Half a turn about the line of sight: every corner to the opposite one.
    View half;
    half.rotation = {0, 0, 1, 0};
    std::optional<Quad> turned = through(q, half, 64, 48);
    ASSERT_TRUE(turned);
    for (size_t i = 0; i < 4; ++i) expect_near((*turned)[i], q[(i + 2) % 4], "half turn");
    // Nearer by z half-heights scales about the centre by d / (d - z).
    View nearer;
    nearer.position[2] = 0.5;
    std::optional<Quad> big = through(q, nearer, 64, 48);
    ASSERT_TRUE(big);
    const double k = kCameraDistance / (kCameraDistance - 0.5);
    expect_near((*big)[0], {32 - 32 * k, 24 - 24 * k}, "nearer");
    // Behind the camera nothing is seen.
    View behind;
    behind.position[2] = 3;
    EXPECT_EQ(through(q, behind, 64, 48), std::nullopt);
}

// The three forms of a turn say the same turn: a table of turns as degrees about x, y and z,
// each also given about its axis, through the quaternion and back.
TEST(Quad, TurnsAboutAnAxisAndAboutXYZAgree) {
    struct Case {
        double xyz[3];
        double angle, axis[3];
    };
    const double r = 1 / std::sqrt(2.0);
    for (const Case &c : {Case{{0, 90, 0}, 90, {0, 1, 0}}, Case{{30, 0, 0}, 30, {1, 0, 0}},
                          Case{{0, 0, -45}, 45, {0, 0, -1}}, Case{{0, 0, 0}, 0, {0, 0, 1}}}) {
        const Quat from_xyz = from_euler_xyz(c.xyz[0], c.xyz[1], c.xyz[2]);
        const Quat from_axis = from_axis_angle(c.angle, c.axis[0], c.axis[1], c.axis[2]);
        EXPECT_NEAR(from_xyz.x, from_axis.x, 1e-12);
        EXPECT_NEAR(from_xyz.y, from_axis.y, 1e-12);
        EXPECT_NEAR(from_xyz.z, from_axis.z, 1e-12);
        EXPECT_NEAR(from_xyz.w, from_axis.w, 1e-12);
        std::array<double, 4> a = to_axis_angle(from_xyz);
        EXPECT_NEAR(a[0], c.angle, 1e-9);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i + 1], c.axis[i], 1e-9);
        std::array<double, 3> e = to_euler_xyz(from_axis);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(e[i], c.xyz[i], 1e-9);
    }
    // A turn about several axes comes back as the same three angles.
    std::array<double, 3> e = to_euler_xyz(from_euler_xyz(10, 20, 30));
    EXPECT_NEAR(e[0], 10, 1e-9);
    EXPECT_NEAR(e[1], 20, 1e-9);
    EXPECT_NEAR(e[2], 30, 1e-9);
    EXPECT_NEAR(from_axis_angle(90, 0, 2, 0).y, r, 1e-12);  // the axis need not be of length 1
}

}  // namespace
