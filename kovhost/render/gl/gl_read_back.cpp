// The asynchronous read-back on OpenGL: a ring of pixel buffers, each frame read into the next
// while the one before is copied out.
#include <array>
#include <cstring>

#include "kovhost/render/gl/gl_images.hpp"

namespace kov::render::gl {

namespace {

// A ring of pixel-buffer objects: each read goes into the next one, and the one before it,
// whose transfer has had a frame to finish, is mapped and copied out.
class GlReader : public AsyncReader {
  public:
    GlReader() {
        gl::make_current();
        glGenBuffers(GLsizei(buffers_.size()), buffers_.data());
    }
    ~GlReader() override {
        gl::make_current();
        glDeleteBuffers(GLsizei(buffers_.size()), buffers_.data());
    }
    bool read(Surface &source, uint8_t *out) override {
        GlImage &image = on_device(source);
        const size_t bytes = size_t(source.width()) * size_t(source.height()) * 4;
        bool resized = source.width() != width_ || source.height() != height_;
        if (resized) {
            width_ = source.width();
            height_ = source.height();
            for (GLuint b : buffers_) {
                glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
                glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
            }
            pending_ = 0;
        }
        const size_t next = (newest_ + 1) % buffers_.size();
        bind_for_reading(image.framebuffer());  // the copy into the buffer is of the latest drawing
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[next]);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        bool have = pending_ > 0;
        if (have) {
            glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[newest_]);
            const void *mapped =
                glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT);
            if (mapped != nullptr) std::memcpy(out, mapped, bytes);
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            have = mapped != nullptr;
        }
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        newest_ = next;
        pending_ = 1;
        return have;
    }

  private:
    std::array<GLuint, 2> buffers_{};
    size_t newest_ = 0;  // the buffer of the latest read
    int pending_ = 0;    // 1 once a read of the current size is under way
    int width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<AsyncReader> make_gl_reader() {
    return std::make_unique<GlReader>();
}

}  // namespace kov::render::gl
