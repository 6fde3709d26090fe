// The mesh generators: surfaces of revolution (sphere, cylinders, cone, capsule), flat grids
// (cube faces, plane), discs (circle, caps) and the torus, each a grid of columns × rows
// whose quads become two triangles, or one where a quad collapses to a point.
#include "kovhost/scene/mesh.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace kov::scene {
namespace {

using Vec = std::array<double, 3>;

constexpr double kPi = std::numbers::pi;

Vec sub(const Vec &a, const Vec &b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec cross(const Vec &a, const Vec &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec &a, const Vec &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec unit(const Vec &v) {
    const double n = std::sqrt(dot(v, v));
    return n > 0 ? Vec{v[0] / n, v[1] / n, v[2] / n} : Vec{0, 0, 1};
}

struct Point {
    Vec position, normal;
    double u, v;
};

// A shape's mesh as it is built: grids appended one after the other.
class Builder {
  public:
    explicit Builder(Mesh &out) : out_(out) {
        out_.vertices.clear();
        out_.indices.clear();
    }

    // (columns + 1) × (rows + 1) points from at(i, j); the quad between (i, j) and
    // (i + 1, j + 1) becomes triangles facing the side its points' normals face.
    template <class At>
    void grid(int columns, int rows, At &&at) {
        const auto first = uint32_t(out_.vertices.size());
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= columns; ++i) add(at(i, j));
        const auto index = [&](int i, int j) { return first + uint32_t(j * (columns + 1) + i); };
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                const uint32_t a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1),
                               d = index(i, j + 1);
                triangle(a, d, c);
                triangle(a, c, b);
            }
    }

  private:
    void add(const Point &p) {
        const Vec n = unit(p.normal);
        out_.vertices.push_back({{float(p.position[0]), float(p.position[1]), float(p.position[2])},
                                 {float(n[0]), float(n[1]), float(n[2])},
                                 {float(p.u), float(p.v)}});
    }
    Vec position(uint32_t i) const {
        const float *p = out_.vertices[i].position;
        return {p[0], p[1], p[2]};
    }
    Vec normal(uint32_t i) const {
        const float *n = out_.vertices[i].normal;
        return {n[0], n[1], n[2]};
    }
    // Drops a triangle with no area (two corners at a pole or an apex), and turns one whose
    // corners run clockwise seen from where its normals point.
    void triangle(uint32_t a, uint32_t b, uint32_t c) {
        const Vec face = cross(sub(position(b), position(a)), sub(position(c), position(a)));
        if (dot(face, face) < 1e-18) return;
        const Vec n = {normal(a)[0] + normal(b)[0] + normal(c)[0], normal(a)[1] + normal(b)[1] + normal(c)[1],
                       normal(a)[2] + normal(b)[2] + normal(c)[2]};
        if (dot(face, n) < 0) std::swap(b, c);
        out_.indices.insert(out_.indices.end(), {a, b, c});
    }

    Mesh &out_;
};

// One ring of a surface of revolution about y: its radius and height, its normal's parts away
// from the axis and along it, and its v.
struct Ring {
    double radius, y, normal_out, normal_y, v;
};

// Revolves rings(j) for j in 0..rows about the y axis; u = 0.5 faces +z, and u grows towards +x
// there, so an image wrapped round is seen the right way round from the front.
template <class Rings>
void revolve(Builder &b, int columns, int rows, Rings &&rings) {
    b.grid(columns, rows, [&](int i, int j) {
        const Ring r = rings(j);
        const double u = double(i) / columns, theta = 2 * kPi * u;
        const double dx = -std::sin(theta), dz = -std::cos(theta);
        return Point{
            {r.radius * dx, r.y, r.radius * dz}, {r.normal_out * dx, r.normal_y, r.normal_out * dz}, u, r.v};
    });
}

// A disc of radius 1 about centre in the plane of e1 and e2, facing e1 × e2, in rings from its
// middle; texture coordinates map the square round it, e1 to the right and e2 up.
void disc(Builder &b, int columns, int rings, const Vec &centre, const Vec &e1, const Vec &e2) {
    const Vec n = cross(e1, e2);
    b.grid(columns, rings, [&](int i, int j) {
        const double rho = double(j) / rings, theta = 2 * kPi * i / columns;
        const double x = rho * std::cos(theta), y = rho * std::sin(theta);
        return Point{{centre[0] + x * e1[0] + y * e2[0], centre[1] + x * e1[1] + y * e2[1],
                      centre[2] + x * e1[2] + y * e2[2]},
                     n,
                     (x + 1) / 2,
                     (1 - y) / 2};
    });
}

// A flat grid from its top-left corner (as seen from the side it faces) across right and down.
void face(Builder &b, int columns, int rows, const Vec &corner, const Vec &right, const Vec &down) {
    const Vec n = cross(down, right);
    b.grid(columns, rows, [&](int i, int j) {
        const double u = double(i) / columns, v = double(j) / rows;
        return Point{{corner[0] + u * right[0] + v * down[0], corner[1] + u * right[1] + v * down[1],
                      corner[2] + u * right[2] + v * down[2]},
                     n,
                     u,
                     v};
    });
}

// The sides of the cube from -1 to 1, columns across and rows down each; with caps, its top and
// bottom too, columns × columns so that their edges meet the sides' without a crack.
void box(Builder &b, int columns, int rows, bool caps) {
    face(b, columns, rows, {-1, 1, 1}, {2, 0, 0}, {0, -2, 0});   // front, +z
    face(b, columns, rows, {1, 1, 1}, {0, 0, -2}, {0, -2, 0});   // right, +x
    face(b, columns, rows, {1, 1, -1}, {-2, 0, 0}, {0, -2, 0});  // back, -z
    face(b, columns, rows, {-1, 1, -1}, {0, 0, 2}, {0, -2, 0});  // left, -x
    if (!caps) return;
    face(b, columns, columns, {-1, 1, -1}, {2, 0, 0}, {0, 0, 2});   // top, +y
    face(b, columns, columns, {-1, -1, 1}, {2, 0, 0}, {0, 0, -2});  // bottom, -y
}

void cylinder_side(Builder &b, int columns, int rows) {
    revolve(b, columns, rows, [&](int j) {
        const double v = double(j) / rows;
        return Ring{1, 1 - 2 * v, 1, 0, v};
    });
}

// A capsule of radius 0.5: a hemisphere on each end of a cylinder from y -0.5 to 0.5. The rows
// share out between the two hemispheres; the cylinder between them is one band more.
void capsule(Builder &b, int columns, int rows) {
    constexpr double r = 0.5;
    const int top = rows / 2, bottom = rows - top;
    const double length = kPi * r + 1;  // along the profile, from pole to pole
    revolve(b, columns, rows + 1, [&](int j) {
        const bool upper = j <= top;
        const double phi = upper ? kPi / 2 * j / top : kPi / 2 + kPi / 2 * (j - top - 1) / bottom;
        const double centre = upper ? 0.5 : -0.5;
        const double along = upper ? r * phi : r * phi + 1;
        return Ring{r * std::sin(phi), centre + r * std::cos(phi), std::sin(phi), std::cos(phi),
                    along / length};
    });
}

constexpr const char *kNames[] = {"sphere",  "torus", "cylinder", "opencylinder", "cone",
                                  "capsule", "cube",  "opencube", "plane",        "circle"};
static_assert(std::size(kNames) == size_t(ShapeKind::circle) + 1);

}  // namespace

std::optional<ShapeKind> shape_named(std::string_view name) {
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (name == kNames[i]) return ShapeKind(i);
    return std::nullopt;
}

const char *shape_name(ShapeKind kind) {
    return kNames[size_t(kind)];
}

std::string shape_names() {
    std::string out;
    for (const char *n : kNames) out += (out.empty() ? "" : ", ") + std::string(n);
    return out;
}

bool closed(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::opencylinder:
        case ShapeKind::opencube:
        case ShapeKind::plane:
        case ShapeKind::circle:
            return false;
        default:
            return true;
    }
}

void make_mesh(ShapeKind kind, int columns, int rows, Mesh &out) {
    Builder b(out);
    switch (kind) {
        case ShapeKind::sphere:
            revolve(b, columns, rows, [&](int j) {
                const double v = double(j) / rows, phi = kPi * v;
                return Ring{std::sin(phi), std::cos(phi), std::sin(phi), std::cos(phi), v};
            });
            break;
        case ShapeKind::torus: {
            // The ring in the x-y plane about z, of radius 0.75; the tube's radius is 0.25.
            constexpr double big = 0.75, small = 0.25;
            b.grid(columns, rows, [&](int i, int j) {
                const double u = double(i) / columns, v = double(j) / rows;
                const double theta = 2 * kPi * u, phi = 2 * kPi * v;
                const double out_x = std::cos(phi) * std::cos(theta), out_y = std::cos(phi) * std::sin(theta);
                return Point{{big * std::cos(theta) + small * out_x, big * std::sin(theta) + small * out_y,
                              small * std::sin(phi)},
                             {out_x, out_y, std::sin(phi)},
                             u,
                             v};
            });
            break;
        }
        case ShapeKind::cylinder:
            cylinder_side(b, columns, rows);
            disc(b, columns, 1, {0, 1, 0}, {1, 0, 0}, {0, 0, -1});
            disc(b, columns, 1, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
            break;
        case ShapeKind::opencylinder:
            cylinder_side(b, columns, rows);
            break;
        case ShapeKind::cone: {
            // Apex at y 1, base of radius 1 at y -1: the side's normal leans up by the slope.
            const double out = 2 / std::sqrt(5.0), up = 1 / std::sqrt(5.0);
            revolve(b, columns, rows, [&](int j) {
                const double v = double(j) / rows;
                return Ring{v, 1 - 2 * v, out, up, v};
            });
            disc(b, columns, 1, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
            break;
        }
        case ShapeKind::capsule:
            capsule(b, columns, rows);
            break;
        case ShapeKind::cube:
            box(b, columns, rows, true);
            break;
        case ShapeKind::opencube:
            box(b, columns, rows, false);
            break;
        case ShapeKind::plane:
            face(b, columns, rows, {-1, 1, 0}, {2, 0, 0}, {0, -2, 0});
            break;
        case ShapeKind::circle:
            disc(b, columns, rows, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
            break;
    }
}

}  // namespace kov::scene
