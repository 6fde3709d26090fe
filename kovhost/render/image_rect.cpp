// Telling an upright whole-pixel image from any other item.
#include "kovhost/render/image_rect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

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

}  // namespace kov::render
