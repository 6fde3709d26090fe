// The OpenGL renderer is a module of its own (kov_gl.so, the part of the host linked with
// libepoxy), loaded when a run first asks for it, so that a raster run never loads libepoxy
// and binds its thousands of entry points.
#pragma once

#include <string>

namespace kov::render {

class Renderer;

namespace gl {
// The renderer on the process's one context, made on the first call; null with *error when no
// context can be made. In the module.
Renderer *start_renderer(std::string *error);
}  // namespace gl

struct GlModule {
    Renderer *(*start)(std::string *error);  // gl::start_renderer
};

}  // namespace kov::render

// The module's one entry, found by name once it is loaded.
extern "C" void kov_gl_module(kov::render::GlModule *out);
