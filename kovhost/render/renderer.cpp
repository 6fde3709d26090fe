// The renderer in use, and where an image lands in its target.
#include "kovhost/render/renderer.hpp"

#include <algorithm>

namespace kov::render {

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

std::unique_ptr<EffectProgram> Renderer::make_effect(const std::string &, std::string *log) {
    *log = kEffectNeedsGl;
    return nullptr;
}

bool Renderer::run_effect(EffectProgram &, Surface &, const EffectInputs &) {
    return false;
}

bool image_covers(int tw, int th, int sw, int sh, bool preserve_aspect) {
    if (tw <= 0 || th <= 0 || sw <= 0 || sh <= 0) return false;
    return !preserve_aspect || int64_t(sw) * th == int64_t(sh) * tw;
}

}  // namespace kov::render
