// The OpenGL renderer through its module, loaded on the first call.
#include "kovhost/render/gl_module.hpp"

#include "kovhost/api/modules.hpp"
#include "kovhost/render/renderer.hpp"

namespace kov::render {

Renderer *gl_renderer(std::string *error) {
    std::string why;
    for (const HostModule &m : host_modules()) {
        if (std::string_view(m.file) != "kov_gl.so") continue;
        auto entry = reinterpret_cast<void (*)(GlModule *)>(module_entry(m, "kov_gl_module", &why));
        if (entry == nullptr) break;
        GlModule gl{};
        entry(&gl);
        return gl.start(error);
    }
    if (error != nullptr) *error = why;
    return nullptr;
}

}  // namespace kov::render
