// Bare framebuffers made and cleared: a texture, a framebuffer object, one clear each.
#include "kovhost/render/gl/floors/bare_framebuffers.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "kovhost/render/gl/floors/bare_context.hpp"

namespace kov::render::gl::floors {

struct BareFramebuffers::Context {
    BareContext egl;
};

BareFramebuffers::BareFramebuffers() : context_(new Context) {
    if (!context_->egl.open(&error_)) return;
}

BareFramebuffers::~BareFramebuffers() {
    release();
    if (context_->egl.context != EGL_NO_CONTEXT)
        eglDestroyContext(context_->egl.display, context_->egl.context);
    delete context_;
}

void BareFramebuffers::make_and_clear(int n, int width, int height) {
    context_->egl.enter();
    const size_t first = textures_.size();
    textures_.resize(first + size_t(n));
    framebuffers_.resize(first + size_t(n));
    glGenTextures(n, &textures_[first]);
    glGenFramebuffers(n, &framebuffers_[first]);
    glClearColor(0, 0, 0, 0);
    for (size_t i = first; i < textures_.size(); ++i) {
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[i], 0);
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glFinish();
    context_->egl.leave();
}

void BareFramebuffers::release() {
    if (textures_.empty()) return;
    context_->egl.enter();
    glDeleteFramebuffers(GLsizei(framebuffers_.size()), framebuffers_.data());
    glDeleteTextures(GLsizei(textures_.size()), textures_.data());
    glFinish();
    context_->egl.leave();
    textures_.clear();
    framebuffers_.clear();
}

void wait_for_current_device() {
    glFinish();
}

}  // namespace kov::render::gl::floors
