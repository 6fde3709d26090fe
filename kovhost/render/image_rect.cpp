// Images as draw items: a quad of an image as two triangles, and telling an upright
// whole-pixel image from any other item.
#include "kovhost/render/image_rect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "kovhost/library/surface.hpp"

namespace kov::render {

Landed land(const DrawList &list, const Mat4 &to_clip, const DrawItem &item, const Vertex &v, int scale) {
    if (item.space == Space::pixels)
        return {double(v.position[0]) * scale, double(v.position[1]) * scale, 0.5, 1};
    double c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = double(to_clip.at(r, 0)) * v.position[0] + double(to_clip.at(r, 1)) * v.position[1] +
               double(to_clip.at(r, 2)) * v.position[2] + double(to_clip.at(r, 3));
    if (!(c[3] > 0)) return {0, 0, 0, 0};
    return {(c[0] / c[3] + 1) * 0.5 * list.width() * scale, (1 - c[1] / c[3]) * 0.5 * list.height() * scale,
            c[2] / c[3] * 0.5 + 0.5, c[3]};
}

// A quad in target pixels as two world triangles on the plane z = 0 (which the default camera
// shows at exactly those pixels), its image mapped by the quad's homography: the texture
// coordinates are the inverse map's numerators and denominator, which vary linearly over the
// plane, so s/q and t/q give the image's point exactly wherever the triangles are seen from.
void add_image_quad(DrawList &list, const DrawItem &item, const Quad &q) {
    Homography to_target, back;
    if (!square_to_quad(q, &to_target) || !invert(to_target, &back)) return;
    const double half = list.height() / 2.0, cx = list.width() / 2.0;
    Vertex corner[4];
    const double scale = back.m[6] * q[0].x + back.m[7] * q[0].y + back.m[8];
    for (size_t i = 0; i < 4; ++i) {
        const double x = q[i].x, y = q[i].y;
        corner[i].position = {float((x - cx) / half), float((half - y) / half), 0};
        corner[i].uv = {float((back.m[0] * x + back.m[1] * y + back.m[2]) / scale),
                        float((back.m[3] * x + back.m[4] * y + back.m[5]) / scale),
                        float((back.m[6] * x + back.m[7] * y + back.m[8]) / scale)};
    }
    std::span<Vertex> v = list.add(item, 6);
    v[0] = corner[0], v[1] = corner[1], v[2] = corner[2];
    v[3] = corner[0], v[4] = corner[2], v[5] = corner[3];
}

std::optional<ImageRect> image_rect(const DrawList &list, const DrawItem &item, int scale) {
    if (item.count != 6 || !item.texture.any() || item.texture.filter == Filter::mipmap || item.lighting.on ||
        item.blend != Blend::off || item.polygon != Polygon::fill)
        return std::nullopt;
    std::span<const Vertex> v = list.vertices(item);
    const Mat4 to_clip = list.model_to_clip(item);
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    Landed at[6];
    for (size_t i = 0; i < 6; ++i) {
        if (v[i].colour != std::array<float, 4>{1, 1, 1, 1}) return std::nullopt;
        at[i] = land(list, to_clip, item, v[i], scale);
        if (at[i].w == 0) return std::nullopt;
        left = std::min(left, at[i].x), right = std::max(right, at[i].x);
        top = std::min(top, at[i].y), bottom = std::max(bottom, at[i].y);
    }
    // Corners a rounding away from whole pixels are taken as on them (the camera's matrices
    // are floats); the image's corner must be at each.
    auto whole = [](double p) { return std::fabs(p - std::round(p)) < 1e-3; };
    if (!whole(left) || !whole(right) || !whole(top) || !whole(bottom)) return std::nullopt;
    if (std::round(right) <= std::round(left) || std::round(bottom) <= std::round(top)) return std::nullopt;
    int corner[6];  // bit 0: right, bit 1: bottom
    for (size_t i = 0; i < 6; ++i) {
        const bool at_left = std::fabs(at[i].x - left) < 1e-3, at_right = std::fabs(at[i].x - right) < 1e-3;
        const bool at_top = std::fabs(at[i].y - top) < 1e-3, at_bottom = std::fabs(at[i].y - bottom) < 1e-3;
        if (!(at_left || at_right) || !(at_top || at_bottom)) return std::nullopt;
        if (v[i].uv[2] == 0) return std::nullopt;
        const double u = v[i].uv[0] / v[i].uv[2], w = v[i].uv[1] / v[i].uv[2];
        if (std::fabs(u - (at_right ? 1 : 0)) > 1e-6 || std::fabs(w - (at_bottom ? 1 : 0)) > 1e-6)
            return std::nullopt;
        if (std::fabs(at[i].depth - at[0].depth) > 1e-6) return std::nullopt;
        corner[i] = (at_right ? 1 : 0) | (at_bottom ? 2 : 0);
    }
    // Two triangles over the rectangle, split along one diagonal: each has three corners, and
    // the two they share are opposite.
    const int a = (1 << corner[0]) | (1 << corner[1]) | (1 << corner[2]);
    const int b = (1 << corner[3]) | (1 << corner[4]) | (1 << corner[5]);
    const int shared = a & b;
    if (std::popcount(unsigned(a)) != 3 || std::popcount(unsigned(b)) != 3 || (a | b) != 0xF ||
        (shared != 0b1001 && shared != 0b0110))
        return std::nullopt;
    const int l = int(std::round(left)), t = int(std::round(top));
    return ImageRect{{l, t, int(std::round(right)) - l, int(std::round(bottom)) - t}, at[0].depth};
}

zel::Surface *copied_surface(const DrawList &list) {
    if (list.items().size() != 1 || list.multisampled()) return nullptr;
    const DrawItem &item = list.items()[0];
    zel::Surface *s = item.texture.surface;
    if (s == nullptr || item.texture.id || !item.texture.pixels.empty() || s->width() != list.width() ||
        s->height() != list.height() || (item.texture.rows != 0 && item.texture.rows != s->height()))
        return nullptr;
    std::optional<ImageRect> rect = image_rect(list, item);
    if (!rect || rect->at != Placement{0, 0, list.width(), list.height()}) return nullptr;
    return s;
}

}  // namespace kov::render
