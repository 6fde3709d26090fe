// The bare loop over n framebuffers that the many-worlds GL benchmark compares with.
#include "kovhost/render/gl/floors/bare_framebuffer_loop.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

#include "kovhost/render/gl/floors/bare_context.hpp"

namespace kov::render::gl::floors {

struct BareFramebufferLoop::State {
    int width = 0, height = 0;
    std::string error;
    BareContext egl;
    GLuint program = 0, vao = 0, texture = 0;
    std::vector<GLuint> framebuffers, colours;
};

BareFramebufferLoop::BareFramebufferLoop(int n, int width, int height) : s_(std::make_unique<State>()) {
    State &s = *s_;
    s.width = width, s.height = height;
    if (!s.egl.open(&s.error)) return;
    s.egl.enter();
    s.program = link_program(kQuadVertex, kQuadFragment);
    if (s.program == 0) s.error = "the bare loop's shaders did not link";
    glGenVertexArrays(1, &s.vao);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    s.framebuffers.resize(size_t(n));
    s.colours.resize(size_t(n));
    glGenTextures(n, s.colours.data());
    glGenFramebuffers(n, s.framebuffers.data());
    for (size_t i = 0; i < s.framebuffers.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, s.colours[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffers[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colours[i], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            s.error = "incomplete framebuffer";
    }
    glFinish();
    s.egl.leave();
}

BareFramebufferLoop::~BareFramebufferLoop() {
    State &s = *s_;
    if (s.egl.context == EGL_NO_CONTEXT) return;
    s.egl.enter();
    glDeleteFramebuffers(GLsizei(s.framebuffers.size()), s.framebuffers.data());
    glDeleteTextures(GLsizei(s.colours.size()), s.colours.data());
    glDeleteTextures(1, &s.texture);
    glDeleteVertexArrays(1, &s.vao);
    glDeleteProgram(s.program);
    s.egl.leave();
    eglDestroyContext(s.egl.display, s.egl.context);
}

const std::string &BareFramebufferLoop::error() const {
    return s_->error;
}

void BareFramebufferLoop::round() {
    State &s = *s_;
    s.egl.enter();
    glViewport(0, 0, s.width, s.height);
    glClearColor(0, 0, 0, 0);
    glUseProgram(s.program);
    glBindVertexArray(s.vao);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    for (GLuint fbo : s.framebuffers) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glFinish();
    s.egl.leave();
}

}  // namespace kov::render::gl::floors
