// Where a drawing lands in target pixels: four corners, the projective map from an image onto
// them, rectangles and the fit of an image kept in proportion.
#pragma once

#include <array>
#include <optional>

namespace kov::render {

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

}  // namespace kov::render
