// The bare mesh program: one static vertex buffer, one program, a framebuffer with a depth
// buffer, one glDrawArrays a mesh.
#include "kovhost/render/gl/floors/bare_gl_meshes.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "kovhost/render/gl/floors/bare_context.hpp"

namespace kov::render::gl::floors {

struct BareGlMeshes::State {
    int width = 0, height = 0, count = 0;
    std::string error;
    BareContext egl;
    GLuint program = 0, vao = 0, buffer = 0, fbo = 0, colour = 0, depth = 0;
    GLint to_clip = -1, to_world = -1, tint = -1, light = -1, ambient = -1;
    void enter() { egl.enter(); }
    void leave() { egl.leave(); }
};

namespace {

const char *kVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 to_clip, to_world;
uniform vec4 tint;
uniform vec3 light;
uniform float ambient;
out vec4 colour;
void main() {
    vec3 n = normalize(transpose(inverse(mat3(to_world))) * normal);
    float k = min(1.0, ambient + max(0.0, dot(n, normalize(light))));
    colour = vec4(tint.rgb * k, tint.a);
    gl_Position = to_clip * vec4(position, 1.0);
})";
const char *kFragment = R"(#version 330 core
in vec4 colour;
out vec4 result;
void main() { result = colour; })";

}  // namespace

BareGlMeshes::BareGlMeshes(int width, int height, const std::vector<float> &positions,
                           const std::vector<float> &normals)
    : s_(std::make_unique<State>()) {
    State &s = *s_;
    s.width = width, s.height = height, s.count = int(positions.size() / 3);
    if (!s.egl.open(&s.error)) return;
    s.enter();
    s.program = link_program(kVertex, kFragment);
    if (s.program == 0) s.error = "the bare mesh program did not link";
    s.to_clip = glGetUniformLocation(s.program, "to_clip");
    s.to_world = glGetUniformLocation(s.program, "to_world");
    s.tint = glGetUniformLocation(s.program, "tint");
    s.light = glGetUniformLocation(s.program, "light");
    s.ambient = glGetUniformLocation(s.program, "ambient");
    // Positions then normals, one after the other in one buffer.
    glGenVertexArrays(1, &s.vao);
    glBindVertexArray(s.vao);
    glGenBuffers(1, &s.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    const GLsizeiptr half = GLsizeiptr(positions.size() * sizeof(float));
    glBufferData(GL_ARRAY_BUFFER, 2 * half, nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, half, positions.data());
    glBufferSubData(GL_ARRAY_BUFFER, half, half, normals.data());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(half));
    glGenTextures(1, &s.colour);
    glBindTexture(GL_TEXTURE_2D, s.colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &s.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &s.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        s.error = "incomplete framebuffer";
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    s.leave();
}

BareGlMeshes::~BareGlMeshes() {
    State &s = *s_;
    if (s.egl.context == EGL_NO_CONTEXT) return;
    s.enter();
    glDeleteFramebuffers(1, &s.fbo);
    glDeleteRenderbuffers(1, &s.depth);
    glDeleteTextures(1, &s.colour);
    glDeleteBuffers(1, &s.buffer);
    glDeleteVertexArrays(1, &s.vao);
    glDeleteProgram(s.program);
    s.leave();
    eglDestroyContext(s.egl.display, s.egl.context);
}

const std::string &BareGlMeshes::error() const {
    return s_->error;
}

void BareGlMeshes::frame(const std::vector<BareDraw> &draws, std::array<float, 4> colour,
                         std::array<float, 3> light, float ambient, std::vector<uint8_t> &out) {
    State &s = *s_;
    out.resize(size_t(s.width) * s.height * 4);
    s.enter();
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    glViewport(0, 0, s.width, s.height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glUseProgram(s.program);
    glBindVertexArray(s.vao);
    glUniform4fv(s.tint, 1, colour.data());
    glUniform3fv(s.light, 1, light.data());
    glUniform1f(s.ambient, ambient);
    for (const BareDraw &d : draws) {
        glUniformMatrix4fv(s.to_clip, 1, GL_FALSE, d.to_clip.data());
        glUniformMatrix4fv(s.to_world, 1, GL_FALSE, d.to_world.data());
        glDrawArrays(GL_TRIANGLES, 0, s.count);
    }
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glDisable(GL_DEPTH_TEST);
    s.leave();
}

}  // namespace kov::render::gl::floors
