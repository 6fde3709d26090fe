// The meshes a shape is made of: generated from the shape's kind and its columns × rows,
// with positions, unit normals and texture coordinates. Pure functions of their arguments,
// so they can be checked without a renderer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kov::scene {

// Every shape fits the cube from -1 to 1 and touches it on the axes it spans. Round shapes
// stand on the y axis (sphere poles, cylinder, cone and capsule axis); the torus ring, the
// plane and the circle lie in the x-y plane facing +z, towards the default camera.
enum class ShapeKind : uint8_t {
    sphere,
    torus,
    cylinder,
    opencylinder,
    cone,
    capsule,
    cube,
    opencube,
    plane,
    circle
};

struct MeshVertex {
    float position[3];
    float normal[3];  // unit; outward on closed shapes, +z on the plane and the circle
    float uv[2];      // u along the columns, v along the rows, (0, 0) the image's top-left
};

// Triangles as index triples into vertices, counter-clockwise seen from the side the normals
// point to. Quads that collapse to a point at a pole or an apex give one triangle, not two.
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
};

std::optional<ShapeKind> shape_named(std::string_view name);
const char *shape_name(ShapeKind kind);
// "sphere, torus, ..., circle": for the line that refuses an unknown name.
std::string shape_names();
// Whether the shape encloses a volume (every edge is shared by two triangles).
bool closed(ShapeKind kind);

// The smallest and largest columns or rows a shape is made with.
inline constexpr int kMinDim = 2, kMaxDim = 1000;

// Fills out (reusing its storage) with the shape at columns × rows, each already within
// kMinDim..kMaxDim. Columns go around a round shape (or across a flat one), rows along it.
void make_mesh(ShapeKind kind, int columns, int rows, Mesh &out);

}  // namespace kov::scene
