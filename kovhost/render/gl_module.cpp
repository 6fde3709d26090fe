// The OpenGL renderer through its module, loaded on the first call.
#include "kovhost/render/gl_module.hpp"

#include "kovhost/api/modules.hpp"
#include "kovhost/render/renderer.hpp"

namespace kov::render {

Renderer *gl_renderer(std::string *error) {
    std::string why;
    auto entry =
        reinterpret_cast<void (*)(GlModule *)>(module_entry(host_module("kov_gl.so"), "kov_gl_module", &why));
    if (entry == nullptr) {
        if (error != nullptr) *error = why;
        return nullptr;
    }
    GlModule gl{};
    entry(&gl);
    return gl.start(error);
}

}  // namespace kov::render
