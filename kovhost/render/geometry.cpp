// Quads and their projective maps: the geometry both renderers share, so that they put every
// corner at the same place.
#include "kovhost/render/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kov::render {

Quad full_quad(int w, int h) {
    return rect_quad({0, 0, w, h});
}

Quad rect_quad(Placement r) {
    const double l = r.left, t = r.top, rr = double(r.left) + r.width, b = double(r.top) + r.height;
    return {Point{l, t}, Point{rr, t}, Point{rr, b}, Point{l, b}};
}

std::optional<Placement> as_rect(const Quad &q) {
    auto whole = [](double v) { return v == std::floor(v) && std::fabs(v) < 1e9; };
    for (const Point &p : q)
        if (!whole(p.x) || !whole(p.y)) return std::nullopt;
    if (q[0].y != q[1].y || q[3].y != q[2].y || q[0].x != q[3].x || q[1].x != q[2].x) return std::nullopt;
    if (q[1].x <= q[0].x || q[3].y <= q[0].y) return std::nullopt;  // mirrored or empty: the general map
    return Placement{int(q[0].x), int(q[0].y), int(q[1].x - q[0].x), int(q[3].y - q[0].y)};
}

Point Homography::apply(double u, double v, double *w) const {
    const double x = m[0] * u + m[1] * v + m[2];
    const double y = m[3] * u + m[4] * v + m[5];
    const double z = m[6] * u + m[7] * v + m[8];
    if (w != nullptr) *w = z;
    return {x / z, y / z};
}

namespace {
double cross(Point o, Point a, Point b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}
}  // namespace

bool square_to_quad(const Quad &q, Homography *out) {
    // Only a convex quad is the picture of a rectangle: every turn the same way, none straight.
    double turns[4];
    for (int i = 0; i < 4; ++i)
        turns[i] = cross(q[size_t(i)], q[size_t((i + 1) % 4)], q[size_t((i + 2) % 4)]);
    const bool left = std::all_of(turns, turns + 4, [](double t) { return t > 0; });
    const bool right = std::all_of(turns, turns + 4, [](double t) { return t < 0; });
    if (!left && !right) return false;
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double g = 0, h = 0;
    if (sx != 0 || sy != 0) {
        const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
        const double den = dx1 * dy2 - dx2 * dy1;
        if (den == 0) return false;
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    out->m = {x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1};
    return true;
}

bool invert(const Homography &h, Homography *out) {
    const auto &a = h.m;
    const double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8],
                 c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    if (det == 0 || !std::isfinite(det)) return false;
    const double k = 1 / det;
    out->m = {c0 * k, (a[2] * a[7] - a[1] * a[8]) * k, (a[1] * a[5] - a[2] * a[4]) * k,
              c1 * k, (a[0] * a[8] - a[2] * a[6]) * k, (a[2] * a[3] - a[0] * a[5]) * k,
              c2 * k, (a[1] * a[6] - a[0] * a[7]) * k, (a[0] * a[4] - a[1] * a[3]) * k};
    return true;
}

Placement place_image(int tw, int th, int sw, int sh, bool preserve_aspect) {
    Placement at{0, 0, tw, th};
    if (!preserve_aspect || sw <= 0 || sh <= 0) return at;
    // Fit the whole source: the limiting side fills, the other is centred.
    int64_t w = tw, h = th;
    if (int64_t(sw) * h > int64_t(sh) * w) {
        h = std::max<int64_t>(1, (int64_t(sh) * w + sw / 2) / sw);
        at.top = int((th - h) / 2);
        at.height = int(h);
    } else {
        w = std::max<int64_t>(1, (int64_t(sw) * h + sh / 2) / sh);
        at.left = int((tw - w) / 2);
        at.width = int(w);
    }
    return at;
}

Quad letterbox(const Quad &q, int sw, int sh) {
    if (sw <= 0 || sh <= 0) return q;
    if (std::optional<Placement> r = as_rect(q)) {
        Placement in = place_image(r->width, r->height, sw, sh, true);
        return rect_quad({r->left + in.left, r->top + in.top, in.width, in.height});
    }
    Homography h;
    if (!square_to_quad(q, &h)) return q;
    auto length = [](Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
    const double w = (length(q[0], q[1]) + length(q[3], q[2])) / 2;
    const double hh = (length(q[0], q[3]) + length(q[1], q[2])) / 2;
    double fu = 1, fv = 1;
    if (double(sw) * hh > double(sh) * w)
        fv = (double(sh) * w / sw) / hh;
    else
        fu = (double(sw) * hh / sh) / w;
    const double u0 = (1 - fu) / 2, v0 = (1 - fv) / 2, u1 = u0 + fu, v1 = v0 + fv;
    return {h.apply(u0, v0), h.apply(u1, v0), h.apply(u1, v1), h.apply(u0, v1)};
}

}  // namespace kov::render
