// The scene node's turn in its three forms, and what it does to a quad's corners.
#include "kovhost/render/view.hpp"

#include <algorithm>
#include <cmath>

namespace kov::render {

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

Mat4 scene_transform(const View &view) {
    const Quat r = normalized(view.rotation);
    return translation(float(view.position[0]), float(view.position[1]), float(view.position[2])) *
           rotation(float(r.x), float(r.y), float(r.z), float(r.w)) *
           scaling(float(view.scale[0]), float(view.scale[1]), float(view.scale[2]));
}

}  // namespace kov::render
