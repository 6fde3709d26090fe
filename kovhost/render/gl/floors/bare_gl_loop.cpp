// The bare EGL + libepoxy program the GL benchmarks compare with: one surfaceless context, one
// shader sampling a texture through the texture unit, one framebuffer.
#include "kovhost/render/gl/floors/bare_gl_loop.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

namespace kov::render::gl::floors {

struct BareGlLoop::State {
    int width = 0, height = 0;
    std::string error;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint program = 0, vao = 0, texture = 0, fbo = 0, colour = 0;
    GLuint pbo[2] = {0, 0};
    long async_frames = 0;

    // The context current before, put back after each call.
    EGLDisplay saved_display = EGL_NO_DISPLAY;
    EGLContext saved_context = EGL_NO_CONTEXT;
    EGLSurface saved_draw = EGL_NO_SURFACE, saved_read = EGL_NO_SURFACE;
    void enter() {
        saved_display = eglGetCurrentDisplay();
        saved_context = eglGetCurrentContext();
        saved_draw = eglGetCurrentSurface(EGL_DRAW);
        saved_read = eglGetCurrentSurface(EGL_READ);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
    void leave() {
        if (saved_context != EGL_NO_CONTEXT)
            eglMakeCurrent(saved_display, saved_draw, saved_read, saved_context);
        else
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void draw() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
};

namespace {

constexpr int kTextureWidth = 640, kTextureHeight = 480;

// The quad covers the frame; its corners come from the vertex number, so no buffers.
const char *kVertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
const char *kFragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, uv); })";

GLuint compile(GLenum kind, const char *text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

void make_framebuffer(int width, int height, GLuint &fbo, GLuint &colour) {
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
}

}  // namespace

BareGlLoop::BareGlLoop(int width, int height) : s_(std::make_unique<State>()) {
    State &s = *s_;
    s.width = width;
    s.height = height;
    s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API)) {
        s.error = "no surfaceless EGL display";
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    s.context = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (s.context == EGL_NO_CONTEXT) {
        s.error = "no OpenGL 3.3 core context";
        return;
    }
    s.enter();
    s.program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
    glAttachShader(s.program, vs);
    glAttachShader(s.program, fs);
    glLinkProgram(s.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
    if (!linked) s.error = "the bare loop's shaders did not link";
    glGenVertexArrays(1, &s.vao);
    std::vector<uint8_t> pixels(size_t(kTextureWidth) * kTextureHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureWidth, kTextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    make_framebuffer(width, height, s.fbo, s.colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        s.error = "incomplete framebuffer";
    glGenBuffers(2, s.pbo);
    for (GLuint b : s.pbo) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(width) * height * 4, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    s.leave();
}

BareGlLoop::~BareGlLoop() {
    State &s = *s_;
    if (s.context == EGL_NO_CONTEXT) return;
    s.enter();
    glDeleteBuffers(2, s.pbo);
    glDeleteFramebuffers(1, &s.fbo);
    glDeleteTextures(1, &s.colour);
    glDeleteTextures(1, &s.texture);
    glDeleteVertexArrays(1, &s.vao);
    glDeleteProgram(s.program);
    s.leave();
    eglDestroyContext(s.display, s.context);
}

const std::string &BareGlLoop::error() const {
    return s_->error;
}

void BareGlLoop::frame_sync(std::vector<uint8_t> &out) {
    State &s = *s_;
    out.resize(size_t(s.width) * s.height * 4);
    s.enter();
    s.draw();
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    s.leave();
}

void BareGlLoop::frame_async(std::vector<uint8_t> &out) {
    State &s = *s_;
    const size_t bytes = size_t(s.width) * s.height * 4;
    out.resize(bytes);
    s.enter();
    s.draw();
    const long k = s.async_frames++;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pbo[k % 2]);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The frame before, whose copy has had a frame's time to finish; the first reads its own.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, s.pbo[k == 0 ? 0 : (k + 1) % 2]);
    if (const void *p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT)) {
        std::memcpy(out.data(), p, bytes);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    s.leave();
}

}  // namespace kov::render::gl::floors
