// The floor of a raster frame: the cheapest honest CPU loop doing a frame's job. It clears the
// frame, draws an opaque image into it kept in proportion (nearest sampling, so a row is a copy
// through a table of source columns, and a row that repeats the one above is copied whole) and
// copies the frame out, as a matrix read back is.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kovhost/library/pixels.hpp"
#include "kovhost/render/geometry.hpp"

namespace kov::bench::floors {

// Pages of its own for a frame: from malloc, once a large block has been freed, a frame lands in
// the heap, where copies here ran five times slower than in a mapping of their own (what a fresh
// process's malloc gives a frame, and what the host's buffer pool gives its own).
class PageBuffer {
  public:
    explicit PageBuffer(size_t bytes)
        : bytes_(bytes),
          data_(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (data_ == MAP_FAILED) std::abort();
        std::memset(data_, 0, bytes);  // every page mapped before anything is timed
    }
    ~PageBuffer() { munmap(data_, bytes_); }
    PageBuffer(const PageBuffer &) = delete;
    PageBuffer &operator=(const PageBuffer &) = delete;
    template <class T>
    T *as() const {
        return static_cast<T *>(data_);
    }

  private:
    size_t bytes_;
    void *data_;
};

class CpuFrameLoop {
  public:
    // A copy of image's pixels is the loop's own, as the bare GL loop's texture is.
    CpuFrameLoop(int width, int height, zel::PixelView image)
        : width_(width),
          bytes_(size_t(width) * size_t(height) * 4),
          image_(size_t(image.width) * 4 * image.height),
          frame_(bytes_),
          out_(bytes_),
          image_width_(image.width),
          at_(render::place_image(width, height, image.width, image.height, true)) {
        for (int y = 0; y < image.height; ++y)
            std::memcpy(image_.as<uint8_t>() + size_t(y) * size_t(image.width) * 4, image.at(0, y),
                        size_t(image.width) * 4);
        for (int x = 0; x < at_.width; ++x) columns_.push_back(x * image.width / at_.width);
        for (int y = 0; y < at_.height; ++y) rows_.push_back(y * image.height / at_.height);
    }

    // One frame; the pixels read back (width x height x 4 bytes), until the next frame.
    const uint8_t *frame() {
        uint32_t *frame = frame_.as<uint32_t>();
        std::memset(frame, 0, bytes_);
        const size_t row_bytes = size_t(at_.width) * 4;
        for (int y = 0; y < at_.height; ++y) {
            uint32_t *to = frame + size_t(at_.top + y) * size_t(width_) + size_t(at_.left);
            if (y > 0 && rows_[size_t(y)] == rows_[size_t(y) - 1]) {
                std::memcpy(to, to - width_, row_bytes);
                continue;
            }
            const uint32_t *from = image_.as<uint32_t>() + size_t(rows_[size_t(y)]) * size_t(image_width_);
            if (at_.width == image_width_)
                std::memcpy(to, from, row_bytes);
            else
                for (int x = 0; x < at_.width; ++x) to[x] = from[columns_[size_t(x)]];
        }
        std::memcpy(out_.as<uint8_t>(), frame, bytes_);
        return out_.as<uint8_t>();
    }

  private:
    int width_;
    size_t bytes_;
    PageBuffer image_, frame_, out_;
    int image_width_;
    render::Placement at_;
    std::vector<int> columns_, rows_;
};

}  // namespace kov::bench::floors
