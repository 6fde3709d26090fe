// Where a drawing lands: four corners in target pixels, the projective map from an image onto
// them, and the scene node's turn and distance that move those corners in depth.
#pragma once

#include <array>
#include <optional>

namespace kov::companions {

// A point in target pixels: x to the right, y down, (0, 0) the top-left corner of the target.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

// An image's corners where they land: top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<Point, 4>;

// A rectangle in whole target pixels.
struct Placement {
    int left, top, width, height;
    bool operator==(const Placement &) const = default;
};

// The corners of a target of w × h.
Quad full_quad(int w, int h);
// The corners of a rectangle.
Quad rect_quad(Placement r);
// The rectangle, when q is one on whole pixels (the map is then a plain scaling, drawn with
// the whole-number sampling both renderers share); otherwise none.
std::optional<Placement> as_rect(const Quad &q);

// A 3 × 3 projective map, row-major, acting on (x, y, 1).
struct Homography {
    std::array<double, 9> m{};
    // (u, v) through the map, divided out; w (the third coordinate) in *w when asked.
    Point apply(double u, double v, double *w = nullptr) const;
};
// The map from the unit square ((0,0) top-left, (1,1) bottom-right) onto q; false when q is
// degenerate (three corners in a line, or crossed).
bool square_to_quad(const Quad &q, Homography *out);
// The inverse map; false when h is singular.
bool invert(const Homography &h, Homography *out);

// Where an image of sw × sh lands in a target of tw × th: all of it, or with preserve_aspect
// kept in proportion, centred, the limiting side filling.
Placement place_image(int tw, int th, int sw, int sh, bool preserve_aspect);
// The part of q an image of sw × sh fills kept in proportion: the same fit as place_image in
// q's own coordinates, judged by q's mean side lengths, so a rectangle gives place_image's
// answer exactly.
Quad letterbox(const Quad &q, int sw, int sh);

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

}  // namespace kov::companions
