// The bare full-screen-triangle pass the effect benchmark compares with.
#include "kovhost/render/gl/floors/bare_effect.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <vector>

#include "kovhost/render/gl/floors/bare_context.hpp"

namespace kov::render::gl::floors {

namespace {
const char *kVertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    uv = (p + 1.0) * 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
})";
}  // namespace

struct BareEffect::State {
    int width = 0, height = 0;
    std::string error;
    BareContext egl;
    GLuint program = 0, vao = 0, input = 0, fbo = 0, output = 0;
};

BareEffect::BareEffect(int width, int height, const std::string &fragment) : s_(std::make_unique<State>()) {
    State &s = *s_;
    s.width = width, s.height = height;
    if (!s.egl.open(&s.error)) return;
    s.egl.enter();
    s.program = link_program(kVertex, fragment.c_str());
    if (s.program == 0) s.error = "the bare effect's shaders did not link";
    glUseProgram(s.program);
    glUniform1i(glGetUniformLocation(s.program, "tex0"), 0);
    glGenVertexArrays(1, &s.vao);
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    GLuint textures[2];
    glGenTextures(2, textures);
    s.input = textures[0], s.output = textures[1];
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t == s.input ? pixels.data() : nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glGenFramebuffers(1, &s.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.output, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        s.error = "incomplete framebuffer";
    glFinish();
    s.egl.leave();
}

BareEffect::~BareEffect() {
    State &s = *s_;
    if (s.egl.context == EGL_NO_CONTEXT) return;
    s.egl.enter();
    glDeleteFramebuffers(1, &s.fbo);
    const GLuint textures[2] = {s.input, s.output};
    glDeleteTextures(2, textures);
    glDeleteVertexArrays(1, &s.vao);
    glDeleteProgram(s.program);
    s.egl.leave();
    eglDestroyContext(s.egl.display, s.egl.context);
}

const std::string &BareEffect::error() const {
    return s_->error;
}

void BareEffect::pass() {
    State &s = *s_;
    s.egl.enter();
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(0, 0, s.width, s.height);
    glUseProgram(s.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.input);
    glBindVertexArray(s.vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
    s.egl.leave();
}

void finish_current_context() {
    glFinish();
}

}  // namespace kov::render::gl::floors
