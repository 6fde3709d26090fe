// Whether a draw item is an image shown upright on whole pixels: two triangles whose corners
// land on whole pixels with the image's corners at theirs, sampled nearest with nothing
// mixed in. Both renderers draw such an item with the whole-number sampling of a scaled
// image, so that they give the same pixels, exactly as before triangles.
#pragma once

#include <optional>

#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/geometry.hpp"

namespace kov::render {

// A quad in target pixels as two world triangles on the plane z = 0, showing item's texture
// mapped by the quad's homography. Nothing is added for a quad that maps no image.
void add_image_quad(DrawList &list, const DrawItem &item, const Quad &q);

struct ImageRect {
    Placement at;  // in target pixels
    double depth;  // 0..1, the same at every corner
};
// scale: target pixels per list pixel (2 when drawing supersampled). Linear filtering is
// accepted too: the caller draws it so only when each pixel takes one texel whole (the image
// at its own size), where linear and nearest sampling agree.
std::optional<ImageRect> image_rect(const DrawList &list, const DrawItem &item, int scale = 1);
// Whether rect, showing an image of sw × sh, may be drawn by whole-number sampling.
inline bool samples_whole_texels(const DrawItem &item, const ImageRect &rect, int sw, int sh) {
    return item.texture.filter == Filter::nearest || (rect.at.width == sw && rect.at.height == sh);
}

// The surface the list shows pixel for pixel over its whole target and nothing else, so that
// drawing the list makes the target a copy of it (a window showing a node's capture); null
// for any other list.
zel::Surface *copied_surface(const DrawList &list);

// Where a vertex lands: target pixels, depth 0..1 and the clip w (0 when behind the eye).
struct Landed {
    double x, y, depth, w;
};
Landed land(const DrawList &list, const Mat4 &to_clip, const DrawItem &item, const Vertex &v, int scale = 1);

}  // namespace kov::render
