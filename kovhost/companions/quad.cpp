// Quads, their projective maps and the scene node's view: the geometry both renderers share, so
// that they put every corner at the same place.
#include "kovhost/companions/quad.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kov::companions {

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

Quat multiply(const Quat &a, const Quat &b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat normalized(const Quat &q) {
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n == 0 || !std::isfinite(n)) return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quat from_axis_angle(double degrees, double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    if (n == 0 || !std::isfinite(n)) return {};
    const double half = degrees * M_PI / 360, s = std::sin(half) / n;
    return normalized({x * s, y * s, z * s, std::cos(half)});
}

Quat from_euler_xyz(double x, double y, double z) {
    return normalized(multiply(from_axis_angle(z, 0, 0, 1),
                               multiply(from_axis_angle(y, 0, 1, 0), from_axis_angle(x, 1, 0, 0))));
}

std::array<double, 4> to_axis_angle(const Quat &q) {
    const Quat u = normalized(q.w < 0 ? Quat{-q.x, -q.y, -q.z, -q.w} : q);
    const double s = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (s < 1e-12) return {0, 0, 0, 1};
    return {2 * std::atan2(s, u.w) * 180 / M_PI, u.x / s, u.y / s, u.z / s};
}

std::array<double, 3> to_euler_xyz(const Quat &q) {
    const Quat u = normalized(q);
    // The matrix entries of Rz * Ry * Rx that give the three angles.
    const double r00 = 1 - 2 * (u.y * u.y + u.z * u.z), r10 = 2 * (u.x * u.y + u.z * u.w);
    const double r20 = 2 * (u.x * u.z - u.y * u.w), r21 = 2 * (u.y * u.z + u.x * u.w);
    const double r22 = 1 - 2 * (u.x * u.x + u.y * u.y);
    const double deg = 180 / M_PI;
    return {std::atan2(r21, r22) * deg, std::asin(std::clamp(-r20, -1.0, 1.0)) * deg,
            std::atan2(r10, r00) * deg};
}

bool View::identity() const {
    return rotation == Quat{} && position[0] == 0 && position[1] == 0 && position[2] == 0 && scale[0] == 1 &&
           scale[1] == 1 && scale[2] == 1;
}

std::optional<Quad> through(const Quad &q, const View &view, int w, int h) {
    if (view.identity()) return q;
    const double half = h / 2.0, cx = w / 2.0;
    const Quat r = normalized(view.rotation);
    Quad out;
    for (size_t i = 0; i < 4; ++i) {
        // Into scene units about the target's centre, y up.
        const double v[3] = {(q[i].x - cx) / half * view.scale[0], (half - q[i].y) / half * view.scale[1], 0};
        // v + 2w(u×v) + 2u×(u×v), u the quaternion's vector part.
        const double t[3] = {2 * (r.y * v[2] - r.z * v[1]), 2 * (r.z * v[0] - r.x * v[2]),
                             2 * (r.x * v[1] - r.y * v[0])};
        const double p[3] = {v[0] + r.w * t[0] + (r.y * t[2] - r.z * t[1]) + view.position[0],
                             v[1] + r.w * t[1] + (r.z * t[0] - r.x * t[2]) + view.position[1],
                             v[2] + r.w * t[2] + (r.x * t[1] - r.y * t[0]) + view.position[2]};
        const double depth = kCameraDistance - p[2];
        if (depth < 1e-3) return std::nullopt;
        const double s = kCameraDistance / depth;
        out[i] = {cx + p[0] * s * half, half - p[1] * s * half};
    }
    return out;
}

}  // namespace kov::companions
