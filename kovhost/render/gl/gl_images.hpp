// Device copies of surfaces on OpenGL: each a texture with a framebuffer object attached
// (and a depth buffer once drawn into with depth), kept by number for the surfaces that own them,
// and the ring of pixel buffers an asynchronous read-back goes through.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kovhost/render/gl/gl_context.hpp"
#include "kovhost/render/renderer.hpp"

namespace kov::render::gl {

using zel::Surface;

// glTexImage2D calls made so far, for the renderer's storage_made().
inline long storage_count = 0;

// Binds framebuffer for the read of its pixels that follows. GL orders a read after all drawing
// in the same context and needs no wait; Mesa's llvmpipe (22.x) does not when the texture was
// drawn while another framebuffer was bound: that drawing, handed to its raster threads, is
// not seen as pending on the texture, and the read copies it while the threads still write
// it, a frame or more old. Bound as the target being drawn, the texture is seen as written, and
// llvmpipe waits for its drawing before the read, as a device does anyway; unlike a glFinish,
// nothing else waits (a device that keeps drawing while a pixel-buffer read is under way goes
// on doing so).
inline void bind_for_reading(GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

class GlImage {
  public:
    // depth: with its depth buffer from the start, so that the framebuffer is complete before
    // its first clear (attached later, with the clear pending, llvmpipe draws the clear first
    // and waits for it).
    GlImage(int width, int height, bool depth = false) {
        gl::make_current();
        glGenTextures(1, &texture_);
        glGenFramebuffers(1, &framebuffer_);
        if (depth) glGenRenderbuffers(1, &depth_);
        resize(width, height);
    }
    ~GlImage() {
        gl::make_current();
        if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    void resize(int width, int height) {
        staged = 0;
        gl::make_current();
        width_ = width;
        height_ = height;
        glBindTexture(GL_TEXTURE_2D, texture_);
        forget_errors();  // what was flagged before is not this texture's
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        failed_ = storage_refused();
        ++storage_count;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        if (depth_ != 0) size_depth();
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void download(uint8_t *out) {
        gl::make_current();
        bind_for_reading(framebuffer_);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    void upload(const uint8_t *in) { upload_rows(in, width_ * 4, height_); }
    void fill(zel::Rgba c) {
        gl::make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width_, height_);
        glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // rows of stride bytes, the first at row 0
    void upload_rows(const uint8_t *in, long stride, int rows) {
        gl::make_current();
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, int(stride / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE, in);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // What was last uploaded into it from a draw list's CPU pixels (their TextureRef::changes);
    // 0 after a resize or any other upload.
    uint64_t staged = 0;
    // The driver refused its storage when last sized: it holds no pixels, and is not drawn.
    bool failed() const { return failed_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GLuint texture() const { return texture_; }
    GLuint framebuffer() const { return framebuffer_; }
    // A depth buffer beside the colour, made when the image is first drawn into with depth.
    void with_depth() {
        if (depth_ != 0) return;
        glGenRenderbuffers(1, &depth_);
        size_depth();
    }

  private:
    void size_depth() {
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        forget_errors();
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width_, height_);
        failed_ = failed_ || storage_refused();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }
    GLuint texture_ = 0, framebuffer_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
    bool failed_ = false;
};

// Every surface's device copy, by number; freed numbers are used again.
class GlImages : public zel::DeviceImages {
  public:
    uint32_t make(int width, int height, bool depth = false) {
        uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            id = uint32_t(images_.size());
            images_.emplace_back();
        }
        images_[id] = std::make_unique<GlImage>(width, height, depth);
        return id;
    }
    GlImage &at(uint32_t id) { return *images_[id]; }
    void download(uint32_t id, uint8_t *out) override { images_[id]->download(out); }
    void upload(uint32_t id, const uint8_t *in) override {
        images_[id]->staged = 0;
        images_[id]->upload(in);
    }
    void fill(uint32_t id, zel::Rgba c) override {
        images_[id]->staged = 0;
        images_[id]->fill(c);
    }
    void resize(uint32_t id, int width, int height) override { images_[id]->resize(width, height); }
    void copy(uint32_t from, uint32_t to) override {
        const GlImage &a = *images_[from];
        GlImage &b = *images_[to];
        b.staged = 0;
        gl::make_current();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, a.framebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.framebuffer());
        glBlitFramebuffer(0, 0, a.width(), a.height(), 0, 0, b.width(), b.height(), GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    void release(uint32_t id) override {
        images_[id].reset();
        free_.push_back(id);
    }

  private:
    std::vector<std::unique_ptr<GlImage>> images_;
    std::vector<uint32_t> free_;
};

// Made once and never freed: surfaces freed by static destructors, in any order, still give
// their copies back to it.
inline GlImages &gl_images() {
    static GlImages *images = new GlImages;
    return *images;
}

// The surface's device copy, made on first need (with a depth buffer when the drawing that
// needs it will test depth) and brought up to date with the CPU's.
inline GlImage &on_device(Surface &s, bool depth = false) {
    GlImages &images = gl_images();
    zel::DeviceImage handle = s.device();
    if (handle.table != &images) {
        handle = {&images, images.make(s.width(), s.height(), depth)};
        s.set_device(handle);
    }
    s.sync_to_device();
    return images.at(handle.id);
}

// A read-back through a ring of pixel buffers (gl_read_back.cpp).
std::unique_ptr<AsyncReader> make_gl_reader();

}  // namespace kov::render::gl
