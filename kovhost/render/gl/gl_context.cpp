// The shared EGL context: surfaceless, so it needs no X server or display.
#include "kovhost/render/gl/gl_context.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace kov::render::gl {

namespace {

struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string error;  // why it could not be made; empty once made
};

std::string egl_error(const char *what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

Context make() {
    Context c;
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        c.error = "EGL has no surfaceless platform (Mesa's EGL_MESA_platform_surfaceless)";
        return c;
    }
    c.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, &major, &minor)) {
        c.error = egl_error("opening the surfaceless EGL display");
        return c;
    }
    if (!epoxy_has_egl_extension(c.display, "EGL_KHR_no_config_context") ||
        !epoxy_has_egl_extension(c.display, "EGL_KHR_surfaceless_context")) {
        c.error = "EGL cannot make a context without a surface (EGL_KHR_no_config_context)";
        return c;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        c.error = egl_error("choosing desktop OpenGL");
        return c;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    c.context = eglCreateContext(c.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c.context == EGL_NO_CONTEXT) {
        c.error = egl_error("making an OpenGL 3.3 core context");
        return c;
    }
    if (!eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context)) {
        c.error = egl_error("making the OpenGL context current");
        return c;
    }
    return c;
}

// Made once and kept for the life of the process: device images may be freed by static
// destructors in any order, and each needs the context.
Context &context() {
    static Context c = make();
    return c;
}

std::function<void()> &foreign() {
    static std::function<void()> make_current;
    return make_current;
}

}  // namespace

void use_foreign_context(std::function<void()> make_current) {
    foreign() = std::move(make_current);
}

bool start_context(std::string *error) {
    if (foreign()) return true;
    const Context &c = context();
    if (c.error.empty()) return true;
    if (error != nullptr) *error = c.error;
    return false;
}

void make_current() {
    if (foreign()) {
        foreign()();
        return;
    }
    const Context &c = context();
    if (eglGetCurrentContext() != c.context)
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context);
}

namespace {
int refusals_asked = 0;
}

void forget_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

bool storage_refused() {
    bool refused = false;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        refused = refused || e == GL_OUT_OF_MEMORY;
    if (refusals_asked > 0) {
        --refusals_asked;
        return true;
    }
    return refused;
}

void refuse_storage(int n) {
    refusals_asked = n;
}

}  // namespace kov::render::gl
