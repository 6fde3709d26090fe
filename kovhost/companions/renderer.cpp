// The renderer in use, and where an image lands in its target.
#include "kovhost/companions/renderer.hpp"

#include <algorithm>

namespace kov::companions {

namespace {
Renderer *&current() {
    static Renderer *in_use = &raster_renderer();
    return in_use;
}
}  // namespace

std::string use_renderer(RendererKind kind) {
    if (kind == RendererKind::raster) {
        current() = &raster_renderer();
        return {};
    }
    std::string error;
    Renderer *gl = gl_renderer(&error);
    if (gl == nullptr) return error;
    current() = gl;
    return {};
}

Renderer &renderer() {
    return *current();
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

bool image_covers(int tw, int th, int sw, int sh, bool preserve_aspect) {
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return false;
    return !preserve_aspect || int64_t(sw) * th == int64_t(sh) * tw;
}

}  // namespace kov::companions
