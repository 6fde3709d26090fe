// The bare EGL + libepoxy program the GL benchmarks compare with: one surfaceless context, one
// shader sampling a texture through the texture unit, one framebuffer.
#include "kovhost/render/gl/floors/bare_gl_loop.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

#include "kovhost/render/gl/floors/bare_context.hpp"

namespace kov::render::gl::floors {

struct BareGlLoop::State {
    int width = 0, height = 0;
    std::string error;
    BareContext egl;
    GLuint program = 0, vao = 0, texture = 0, fbo = 0, colour = 0;
    GLuint pbo[2] = {0, 0};
    long async_frames = 0;

    void enter() { egl.enter(); }
    void leave() { egl.leave(); }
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
    if (!s.egl.open(&s.error)) return;
    s.enter();
    s.program = link_program(kQuadVertex, kQuadFragment);
    if (s.program == 0) s.error = "the bare loop's shaders did not link";
    glGenVertexArrays(1, &s.vao);
    std::vector<uint8_t> pixels(size_t(kTextureWidth) * kTextureHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureWidth, kTextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // The cheapest way to the pixels a world shows its matrix with: at the texture's own size
    // nearest gives them; shown larger, a world filters linearly (the inlet's default), so the
    // loop does too, or it would be a cheaper job than the one it is the floor of.
    const GLint filter = width == kTextureWidth && height == kTextureHeight ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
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
    if (s.egl.context == EGL_NO_CONTEXT) return;
    s.enter();
    glDeleteBuffers(2, s.pbo);
    glDeleteFramebuffers(1, &s.fbo);
    glDeleteTextures(1, &s.colour);
    glDeleteTextures(1, &s.texture);
    glDeleteVertexArrays(1, &s.vao);
    glDeleteProgram(s.program);
    s.leave();
    eglDestroyContext(s.egl.display, s.egl.context);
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
