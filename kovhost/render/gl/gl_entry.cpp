// The OpenGL module's entry: the function libkov reaches its renderer by.
#include "kovhost/render/gl_module.hpp"

extern "C" __attribute__((visibility("default"))) void kov_gl_module(kov::render::GlModule *out) {
    *out = {kov::render::gl::start_renderer};
}
