// The scene node's view: a turn (unit quaternions and their other forms), a position and a
// scale that move what is drawn into the node, and the default camera's distance.
#pragma once

#include <array>
#include <optional>

#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/geometry.hpp"

namespace kov::render {

// A unit quaternion (x, y, z, w): the scene's turn.
struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
    bool operator==(const Quat &) const = default;
};
Quat multiply(const Quat &a, const Quat &b);
Quat normalized(const Quat &q);
// The turn by angle degrees about the axis (x, y, z); no turn for a zero axis.
Quat from_axis_angle(double degrees, double x, double y, double z);
// The turn about x, then y, then z, by those degrees.
Quat from_euler_xyz(double x, double y, double z);
// The same turn as degrees about an axis of length 1 (0 degrees about z for none), and as
// degrees about x, then y, then z.
std::array<double, 4> to_axis_angle(const Quat &q);
std::array<double, 3> to_euler_xyz(const Quat &q);

// How the scene node shows what is drawn into it: turned by rotation about the target's centre,
// scaled by scale first, moved by position (x right, y up, z towards the viewer, in units of
// half the target's height)
// and seen through a camera whose 45° view shows the unmoved plane exactly at its size.
struct View {
    Quat rotation;
    double position[3] = {0, 0, 0};
    double scale[3] = {1, 1, 1};  // before the turn, about the centre
    bool identity() const;
};
// The camera's distance from the unmoved plane, in half-heights: 1 / tan(22.5°).
inline constexpr double kCameraDistance = 2.414213562373095;
// q seen through view in a target of w × h; none when a corner falls behind the camera.
std::optional<Quad> through(const Quad &q, const View &view, int w, int h);
// The view as a transform of world positions: scaled, then turned, then moved.
Mat4 scene_transform(const View &view);

}  // namespace kov::render
