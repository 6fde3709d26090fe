// The per-frame draw list: every drawable of a drawing context adds its triangles here, and the
// renderer draws the whole list in one call after the list's clear.
//
// How a new drawable uses it (a companion under companions/ or scene/):
//   1. Derive from companions::Drawable and answer draws_into() and layer() as the others do.
//   2. In add_to(DrawList &list), fill a DrawItem with the state that differs from the
//      defaults (model transform, texture, blend, depth, polygon mode, lighting, layer) and
//      hand it with its triangles to the list:
//          DrawItem item;
//          item.model = translation(x, y, z) * rotation(turn) * scaling(sx, sy, sz);
//          item.texture.id = texture_;          // a TextureId from renderer().create_texture
//          item.lighting = {true, {1, 0, 0}, 0.2f};
//          std::span<Vertex> v = list.add(item, 3 * triangle_count);
//          ... write the vertices, three per triangle, into v ...
//      or list.add(item, vertices) to copy a mesh the drawable keeps. Nothing is drawn yet,
//      and no pointer into the list outlives the frame.
//   3. Keep meshes in the drawable and make them again only when their parameters change:
//      the list's arrays are reused from frame to frame, so once they have reached the
//      frame's size, building the list allocates nothing.
// World positions are in units of half the target's height, x right, y up, z towards the
// viewer: the camera's default view shows the plane z = 0 from -aspect..aspect × -1..1
// exactly at the target's size. Items in Space::pixels are in target pixels instead (x
// right, y down, z ignored), drawn after the camera, for overlays such as corner handles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kovhost/library/pixels.hpp"

namespace kov::zel {
class Surface;
}

namespace kov::render {

// A 4 × 4 matrix, column-major (m[column * 4 + row]), acting on column vectors.
struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Mat4 identity() { return {}; }
    float at(int row, int column) const { return m[size_t(column * 4 + row)]; }
    float &at(int row, int column) { return m[size_t(column * 4 + row)]; }
    bool operator==(const Mat4 &) const = default;
};
Mat4 operator*(const Mat4 &a, const Mat4 &b);
// x, y, z, 1 through the matrix; the fourth coordinate in *w when asked.
std::array<float, 3> transform_point(const Mat4 &m, const std::array<float, 3> &p, float *w = nullptr);
Mat4 translation(float x, float y, float z);
Mat4 scaling(float x, float y, float z);
// The turn of the unit quaternion (x, y, z, w).
Mat4 rotation(float x, float y, float z, float w);

// One corner of a triangle. Texture coordinates are projective (s, t, q; the image is sampled
// at s/q, t/q; (0, 0) its top-left, (1, 1) its bottom-right), so that a corner-pinned quad of
// two triangles maps its image exactly as the quad's homography does; q is 1 for an ordinary
// mesh.
struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 3> uv{0, 0, 1};
    std::array<float, 4> colour{1, 1, 1, 1};  // multiplies the texture's colour, 0..1
    std::array<float, 3> normal{0, 0, 1};     // for lighting, in model space
};

enum class Blend : uint8_t { off, alpha, add };
enum class Polygon : uint8_t { fill, line };  // line: each triangle's edges only
enum class Space : uint8_t { world, pixels };
enum class Filter : uint8_t { nearest, linear, mipmap };
enum class Wrap : uint8_t { repeat, clamp, mirror };

// A texture kept by the renderer (see Renderer::create_texture): an index into its table and
// the generation of that slot, so a destroyed texture's handle is simply invalid, never another
// texture's.
struct TextureId {
    uint32_t slot = 0;
    uint32_t generation = 0;  // 0: no texture
    explicit operator bool() const { return generation != 0; }
    bool operator==(const TextureId &) const = default;
};

// A mesh kept by the renderer (see render/meshes.hpp), as a texture is: slot and generation.
struct MeshId {
    uint32_t slot = 0;
    uint32_t generation = 0;  // 0: no mesh
    explicit operator bool() const { return generation != 0; }
    bool operator==(const MeshId &) const = default;
};

// What an item samples: a texture by handle; a surface that lives on the renderer (a node's
// capture, a texture object's pixels), of which the top rows rows are shown; or pixels that
// live only on the CPU for this frame (a matrix's), with a surface to stage them on the device
// (reused while their size holds). None: the vertex colours alone.
struct TextureRef {
    TextureId id;
    zel::Surface *surface = nullptr;
    int rows = 0;  // with surface: how many of its rows the image is (0: all)
    zel::PixelView pixels;
    zel::Surface *staging = nullptr;  // with pixels
    // With pixels: a number that moves whenever they may have changed (a matrix's changes()),
    // so that staging them again is skipped while it holds; 0: unknown, staged every frame.
    uint64_t changes = 0;
    Filter filter = Filter::nearest;
    Wrap wrap = Wrap::clamp;
    bool any() const { return bool(id) || surface != nullptr || !pixels.empty(); }
};

// One directional light: Lambert diffuse plus ambient, applied to the vertex colour.
struct Lighting {
    bool on = false;
    std::array<float, 3> direction{0, 0, 1};  // towards the light, in world space
    float ambient = 0.2f;
};

// One drawing: a run of triangles and the state they are drawn with.
struct DrawItem {
    Mat4 model;  // model space to world space (Space::world only)
    TextureRef texture;
    Lighting lighting;
    Blend blend = Blend::off;
    Polygon polygon = Polygon::fill;
    Space space = Space::world;
    bool depth_test = true, depth_write = true;
    long layer = 0;  // lower layers draw first; equal layers in the order added
    // Its triangles kept as a mesh, not in the list (see DrawList::add_mesh).
    MeshId mesh;
    // Set by DrawList::add: where the item's vertices are in the list (or its mesh), three per
    // triangle.
    uint32_t first = 0, count = 0;
};

// How the world is seen: the renderer's projection attributes. The defaults put the eye where
// the plane z = 0 of half-height 1 fills the target.
struct Camera {
    int ortho = 0;  // 0 perspective; 1 orthographic at the lens angle's scale; 2 one unit per half-height
    float lens_angle = 45;  // vertical, degrees
    float near_clip = 0.1f, far_clip = 100;
    std::array<float, 3> eye{0, 0, 2.414213562f}, lookat{0, 0, 0}, up{0, 1, 0};
    bool operator==(const Camera &) const = default;
};
// World to eye space, and eye space to clip space for a target of that aspect (width / height).
Mat4 view_matrix(const Camera &c);
Mat4 projection_matrix(const Camera &c, float aspect);

class DrawList {
  public:
    // Starts a frame of a target of width × height: no items, the arrays kept for reuse.
    // clear: the colour every pixel (and depth) is reset to before the items draw; none keeps
    // what the target holds (a node drawn straight into its window's buffer).
    void begin(int width, int height, std::optional<zel::Rgba> clear, const Camera &camera = {},
               const Mat4 &scene = {});

    // Adds item with room for count vertices (three per triangle), returned for the caller to
    // fill before it adds anything else.
    std::span<Vertex> add(const DrawItem &item, size_t count);
    // Adds item with a copy of vertices.
    void add(const DrawItem &item, std::span<const Vertex> vertices);
    // Adds item drawing the mesh it names, as the mesh is when the list is drawn: nothing is
    // copied, and a renderer keeps the mesh on its device between frames. False, adding
    // nothing, when the mesh has no vertices (none made, or not valid).
    bool add_mesh(const DrawItem &item);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::optional<zel::Rgba> &clear() const { return clear_; }
    // Drawn with 4× multisampling (GL) or supersampling (the raster), resolved into the target.
    void multisample(bool on) { multisample_ = on; }
    bool multisampled() const { return multisample_; }
    // The clear is not needed: the first item replaces every pixel anyway.
    void skip_clear() { clear_.reset(); }
    const Camera &camera() const { return camera_; }
    // The scene node's transform (its turn, position and scale), applied to every world item
    // after its own model transform.
    const Mat4 &scene() const { return scene_; }
    // World items' transform from model space to clip space: projection × view × scene × model.
    Mat4 model_to_clip(const DrawItem &item) const;

    std::span<const DrawItem> items() const { return items_; }
    // Indices into items() in drawing order: by layer, then as added.
    std::span<const uint32_t> order() const;
    // The item's vertices: in the list, or its mesh's.
    std::span<const Vertex> vertices(const DrawItem &item) const;
    // The vertices of the items without a mesh, end to end (each item's at its first).
    std::span<const Vertex> all_vertices() const { return vertices_; }
    bool empty() const { return items_.empty(); }

  private:
    int width_ = 0, height_ = 0;
    std::optional<zel::Rgba> clear_;
    bool multisample_ = false;
    Camera camera_;
    Mat4 scene_;
    Mat4 projection_view_;  // worked out by begin
    std::vector<DrawItem> items_;
    std::vector<Vertex> vertices_;
    mutable std::vector<uint32_t> order_;
    mutable bool ordered_ = false;
};

}  // namespace kov::render
