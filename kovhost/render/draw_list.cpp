// The draw list's building, and the matrices of the camera and of items.
#include "kovhost/render/draw_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kovhost/render/meshes.hpp"

namespace kov::render {

Mat4 operator*(const Mat4 &a, const Mat4 &b) {
    Mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
            out.at(r, c) = sum;
        }
    return out;
}

std::array<float, 3> transform_point(const Mat4 &m, const std::array<float, 3> &p, float *w) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r)
        out[size_t(r)] = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
    if (w != nullptr) *w = out[3];
    return {out[0], out[1], out[2]};
}

Mat4 translation(float x, float y, float z) {
    Mat4 t;
    t.at(0, 3) = x, t.at(1, 3) = y, t.at(2, 3) = z;
    return t;
}

Mat4 scaling(float x, float y, float z) {
    Mat4 s;
    s.at(0, 0) = x, s.at(1, 1) = y, s.at(2, 2) = z;
    return s;
}

Mat4 rotation(float x, float y, float z, float w) {
    Mat4 r;
    r.at(0, 0) = 1 - 2 * (y * y + z * z), r.at(0, 1) = 2 * (x * y - z * w), r.at(0, 2) = 2 * (x * z + y * w);
    r.at(1, 0) = 2 * (x * y + z * w), r.at(1, 1) = 1 - 2 * (x * x + z * z), r.at(1, 2) = 2 * (y * z - x * w);
    r.at(2, 0) = 2 * (x * z - y * w), r.at(2, 1) = 2 * (y * z + x * w), r.at(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
}

namespace {
std::array<float, 3> minus(const std::array<float, 3> &a, const std::array<float, 3> &b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
std::array<float, 3> cross(const std::array<float, 3> &a, const std::array<float, 3> &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const std::array<float, 3> &a, const std::array<float, 3> &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// a of length 1, or fallback for a zero vector.
std::array<float, 3> unit(const std::array<float, 3> &a, const std::array<float, 3> &fallback) {
    const float n = std::sqrt(dot(a, a));
    if (!(n > 0) || !std::isfinite(n)) return fallback;
    return {a[0] / n, a[1] / n, a[2] / n};
}
}  // namespace

Mat4 view_matrix(const Camera &c) {
    const std::array<float, 3> forward = unit(minus(c.lookat, c.eye), {0, 0, -1});
    std::array<float, 3> side = unit(cross(forward, c.up), {1, 0, 0});
    if (std::fabs(dot(forward, unit(c.up, {0, 1, 0}))) > 0.99999f)
        side = unit(cross(forward, {0, 0, 1}), {1, 0, 0});  // up along the view: any upright will do
    const std::array<float, 3> upright = cross(side, forward);
    Mat4 v;
    for (int i = 0; i < 3; ++i) {
        v.at(0, i) = side[size_t(i)];
        v.at(1, i) = upright[size_t(i)];
        v.at(2, i) = -forward[size_t(i)];
    }
    v.at(0, 3) = -dot(side, c.eye);
    v.at(1, 3) = -dot(upright, c.eye);
    v.at(2, 3) = dot(forward, c.eye);
    return v;
}

Mat4 projection_matrix(const Camera &c, float aspect) {
    const float n = c.near_clip, f = c.far_clip;
    const float half_angle = std::clamp(c.lens_angle, 0.01f, 179.0f) * float(M_PI) / 360;
    const float cot = 1 / std::tan(half_angle);
    Mat4 p;
    if (c.ortho == 0) {
        p.at(0, 0) = cot / aspect;
        p.at(1, 1) = cot;
        p.at(2, 2) = (f + n) / (n - f);
        p.at(2, 3) = 2 * f * n / (n - f);
        p.at(3, 2) = -1;
        p.at(3, 3) = 0;
        return p;
    }
    // 1: the half-height seen at the eye's distance from what it looks at, as the lens would
    // show it there; 2: one unit per half-height.
    float half_height = 1;
    if (c.ortho == 1) {
        const std::array<float, 3> d = minus(c.lookat, c.eye);
        half_height = std::sqrt(dot(d, d)) / cot;
        if (!(half_height > 0)) half_height = 1;
    }
    p.at(0, 0) = 1 / (half_height * aspect);
    p.at(1, 1) = 1 / half_height;
    p.at(2, 2) = -2 / (f - n);
    p.at(2, 3) = -(f + n) / (f - n);
    return p;
}

void DrawList::begin(int width, int height, std::optional<zel::Rgba> clear, const Camera &camera,
                     const Mat4 &scene) {
    width_ = width;
    height_ = height;
    clear_ = clear;
    multisample_ = false;
    camera_ = camera;
    scene_ = scene;
    const float aspect = height > 0 ? float(width) / float(height) : 1.0f;
    projection_view_ = projection_matrix(camera, aspect) * view_matrix(camera);
    items_.clear();
    vertices_.clear();
    ordered_ = false;
}

std::span<Vertex> DrawList::add(const DrawItem &item, size_t count) {
    const size_t first = vertices_.size();
    vertices_.resize(first + count);
    DrawItem &added = items_.emplace_back(item);
    added.first = uint32_t(first);
    added.count = uint32_t(count);
    ordered_ = false;
    return {vertices_.data() + first, count};
}

void DrawList::add(const DrawItem &item, std::span<const Vertex> vertices) {
    std::span<Vertex> to = add(item, vertices.size());
    std::copy(vertices.begin(), vertices.end(), to.begin());
}

bool DrawList::add_mesh(const DrawItem &item) {
    const size_t count = mesh_vertices(item.mesh).size();
    if (count == 0) return false;
    DrawItem &added = items_.emplace_back(item);
    added.first = 0;
    added.count = uint32_t(count);
    ordered_ = false;
    return true;
}

std::span<const Vertex> DrawList::vertices(const DrawItem &item) const {
    if (item.mesh) {
        std::span<const Vertex> v = mesh_vertices(item.mesh);
        return v.first(std::min<size_t>(v.size(), item.count));
    }
    return {vertices_.data() + item.first, item.count};
}

Mat4 DrawList::model_to_clip(const DrawItem &item) const {
    return projection_view_ * scene_ * item.model;
}

std::span<const uint32_t> DrawList::order() const {
    if (!ordered_) {
        order_.resize(items_.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = uint32_t(i);
        // Insertion: the drawables add in layer order already, so this is one pass, and unlike
        // std::stable_sort it takes no temporary buffer from the heap.
        for (size_t i = 1; i < order_.size(); ++i) {
            const uint32_t moved = order_[i];
            size_t j = i;
            for (; j > 0 && items_[order_[j - 1]].layer > items_[moved].layer; --j) order_[j] = order_[j - 1];
            order_[j] = moved;
        }
        ordered_ = true;
    }
    return order_;
}

}  // namespace kov::render
