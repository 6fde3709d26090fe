// The mesh generators, shape by shape: how many vertices and triangles a dim makes, where the
// shape lies, whether it is closed and consistently wound, and which way its normals point.
#include "kovhost/scene/mesh.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace {

using namespace kov::scene;
using Vec = std::array<double, 3>;

Vec at(const float *p) {
    return {p[0], p[1], p[2]};
}
Vec sub(const Vec &a, const Vec &b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec cross(const Vec &a, const Vec &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec &a, const Vec &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Where a normal at p should point: away from the shape's middle (for the torus, from the
// middle of its tube), or +z for the flat ones.
Vec outward(ShapeKind kind, const Vec &p) {
    switch (kind) {
        case ShapeKind::plane:
        case ShapeKind::circle:
            return {0, 0, 1};
        case ShapeKind::torus: {
            const double r = std::hypot(p[0], p[1]);
            return {p[0] - 0.75 * p[0] / r, p[1] - 0.75 * p[1] / r, p[2]};
        }
        case ShapeKind::opencylinder:
        case ShapeKind::opencube:
            return {p[0], 0, p[2]};
        case ShapeKind::capsule:
            // From the nearest point of the axis segment.
            return {p[0], p[1] - std::clamp(p[1], -0.5, 0.5), p[2]};
        default:
            return p;
    }
}

struct Case {
    ShapeKind kind;
    size_t vertices, triangles;  // at 4 columns × 3 rows
    Vec min, max;
    double volume;  // enclosed, for a closed shape
};

constexpr double kPi = std::numbers::pi;

// The expected figures worked out by hand from each shape's construction at 4 × 3: (c + 1) ×
// (r + 1) vertices a grid, caps 2 (c + 1) each, the cube's top and bottom (c + 1)²; quads meeting
// at a pole or apex are one triangle.
const Case kCases[] = {
    {ShapeKind::sphere, 20, 16, {-1, -1, -1}, {1, 1, 1}, 4.0 / 3 * kPi},
    {ShapeKind::torus, 20, 24, {-1, -1, -0.25}, {1, 1, 0.25}, 2 * kPi *kPi * 0.75 * 0.25 * 0.25},
    {ShapeKind::cylinder, 40, 32, {-1, -1, -1}, {1, 1, 1}, 2 * kPi},
    {ShapeKind::opencylinder, 20, 24, {-1, -1, -1}, {1, 1, 1}, 0},
    {ShapeKind::cone, 30, 24, {-1, -1, -1}, {1, 1, 1}, 2 * kPi / 3},
    {ShapeKind::capsule, 25, 24, {-0.5, -1, -0.5}, {0.5, 1, 0.5}, kPi * 0.25 + 4.0 / 3 * kPi * 0.125},
    {ShapeKind::cube, 130, 160, {-1, -1, -1}, {1, 1, 1}, 8},
    {ShapeKind::opencube, 80, 96, {-1, -1, -1}, {1, 1, 1}, 0},
    {ShapeKind::plane, 20, 24, {-1, -1, 0}, {1, 1, 0}, 0},
    {ShapeKind::circle, 20, 20, {-1, -1, 0}, {1, 1, 0}, 0},
};
static_assert(std::size(kCases) == size_t(ShapeKind::circle) + 1);

TEST(Mesh, EachShapesCountsBoundsNormalsAndClosure) {
    for (const Case &c : kCases) {
        const char *name = shape_name(c.kind);
        Mesh m;
        make_mesh(c.kind, 4, 3, m);
        EXPECT_EQ(m.vertices.size(), c.vertices) << name;
        EXPECT_EQ(m.indices.size(), 3 * c.triangles) << name;

        for (const MeshVertex &v : m.vertices) {
            const Vec p = at(v.position), n = at(v.normal);
            EXPECT_NEAR(dot(n, n), 1, 1e-5) << name;
            EXPECT_GT(dot(n, outward(c.kind, p)), 0)
                << name << " normal at " << p[0] << " " << p[1] << " " << p[2];
            EXPECT_GE(v.uv[0], 0) << name;
            EXPECT_LE(v.uv[0], 1) << name;
            EXPECT_GE(v.uv[1], 0) << name;
            EXPECT_LE(v.uv[1], 1) << name;
        }
        // Finely made (200 is a multiple of 4, so the extremes are vertices), it reaches its bounds.
        Mesh fine;
        make_mesh(c.kind, 200, 200, fine);
        Vec lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
        for (const MeshVertex &v : fine.vertices)
            for (int k = 0; k < 3; ++k)
                lo[k] = std::min<double>(lo[k], v.position[k]),
                hi[k] = std::max<double>(hi[k], v.position[k]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lo[k], c.min[k], 1e-6) << name << " axis " << k;
            EXPECT_NEAR(hi[k], c.max[k], 1e-6) << name << " axis " << k;
        }

        // Corners welded by position: a closed shape uses each edge once each way (no hole, no
        // triangle turned against its neighbours); an open one has a rim used one way only.
        std::map<std::tuple<long, long, long>, int> ids;
        auto id = [&](uint32_t i) {
            const float *p = m.vertices[i].position;
            auto key =
                std::make_tuple(std::lround(p[0] * 1e4), std::lround(p[1] * 1e4), std::lround(p[2] * 1e4));
            return ids.emplace(key, int(ids.size())).first->second;
        };
        std::map<std::pair<int, int>, int> directed;
        for (size_t t = 0; t < m.indices.size(); t += 3) {
            const uint32_t a = m.indices[t], b = m.indices[t + 1], d = m.indices[t + 2];
            const int ia = id(a), ib = id(b), id_ = id(d);
            ++directed[{ia, ib}], ++directed[{ib, id_}], ++directed[{id_, ia}];
            const Vec pa = at(m.vertices[a].position), pb = at(m.vertices[b].position),
                      pd = at(m.vertices[d].position);
            // Wound counter-clockwise seen from where its corners' normals point.
            const Vec face = cross(sub(pb, pa), sub(pd, pa));
            EXPECT_GT(dot(face, at(m.vertices[a].normal)), 0) << name << " triangle " << t / 3;
        }
        int once = 0, twice = 0;
        for (const auto &[edge, n] : directed) {
            EXPECT_EQ(n, 1) << name << " an edge is used twice the same way";
            if (directed.count({edge.second, edge.first}))
                ++twice;
            else
                ++once;
        }
        if (closed(c.kind)) {
            EXPECT_EQ(once, 0) << name << " has a hole";
            // Finely made, it holds what the true shape holds: the right size, wound outwards.
            double volume = 0;
            for (size_t t = 0; t < fine.indices.size(); t += 3)
                volume += dot(at(fine.vertices[fine.indices[t]].position),
                              cross(at(fine.vertices[fine.indices[t + 1]].position),
                                    at(fine.vertices[fine.indices[t + 2]].position))) /
                          6;
            EXPECT_NEAR(volume, c.volume, c.volume * 0.001) << name;
        } else {
            EXPECT_GT(once, 0) << name << " should be open";
        }
    }
}

TEST(Mesh, CountsGrowWithTheDim) {
    Mesh m;
    make_mesh(ShapeKind::sphere, 20, 20, m);
    EXPECT_EQ(m.vertices.size(), 21u * 21u);
    EXPECT_EQ(m.indices.size(), 3u * 2 * 20 * 19);
    make_mesh(ShapeKind::cube, 2, 5, m);  // storage reused: the old mesh is gone
    EXPECT_EQ(m.vertices.size(), 4u * 3 * 6 + 2 * 3 * 3);
    EXPECT_EQ(m.indices.size(), 3u * (4 * 2 * 10 + 2 * 2 * 4));
}

TEST(Mesh, NamesRoundTripAndUnknownOnesAreNone) {
    for (const Case &c : kCases) EXPECT_EQ(shape_named(shape_name(c.kind)), c.kind);
    EXPECT_FALSE(shape_named("teapot"));
    EXPECT_FALSE(shape_named(""));
    EXPECT_EQ(shape_names(),
              "sphere, torus, cylinder, opencylinder, cone, capsule, cube, opencube, plane, circle");
}

}  // namespace
