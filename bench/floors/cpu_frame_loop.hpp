// The floor of a raster frame: the cheapest honest CPU loop doing a frame's job. It clears the
// frame, draws an opaque image into it kept in proportion, sampled linearly as a world shows its
// inlet (at the image's own size that is a copy of each row), and copies the frame out, as a
// matrix read back is.
#pragma once

#include <sys/mman.h>

#include <algorithm>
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
          image_(size_t(image.width) * 4 * size_t(image.height)),
          frame_(bytes_),
          out_(bytes_),
          image_width_(image.width),
          at_(render::place_image(width, height, image.width, image.height, true)) {
        for (int y = 0; y < image.height; ++y)
            std::memcpy(image_.as<uint8_t>() + size_t(y) * size_t(image.width) * 4, image.at(0, y),
                        size_t(image.width) * 4);
        columns_ = taps(at_.width, image.width);
        rows_ = taps(at_.height, image.height);
    }

    // One frame; the pixels read back (width x height x 4 bytes), until the next frame.
    const uint8_t *frame() {
        uint8_t *frame = frame_.as<uint8_t>();
        std::memset(frame, 0, bytes_);
        const uint8_t *image = image_.as<uint8_t>();
        const size_t image_row = size_t(image_width_) * 4, row = size_t(width_) * 4;
        for (int y = 0; y < at_.height; ++y) {
            uint8_t *to = frame + size_t(at_.top + y) * row + size_t(at_.left) * 4;
            const Tap r = rows_[size_t(y)];
            const uint8_t *a = image + size_t(r.first) * image_row, *b = image + size_t(r.second) * image_row;
            if (at_.width == image_width_ && r.weight == 0) {
                std::memcpy(to, a, size_t(at_.width) * 4);
                continue;
            }
            for (int x = 0; x < at_.width; ++x) {
                const Tap c = columns_[size_t(x)];
                const uint8_t *a0 = a + c.first * 4, *a1 = a + c.second * 4, *b0 = b + c.first * 4,
                              *b1 = b + c.second * 4;
                for (int k = 0; k < 4; ++k) {
                    const int top = a0[k] * (256 - c.weight) + a1[k] * c.weight;
                    const int bottom = b0[k] * (256 - c.weight) + b1[k] * c.weight;
                    to[x * 4 + k] = uint8_t((top * (256 - r.weight) + bottom * r.weight + 32768) >> 16);
                }
            }
        }
        std::memcpy(out_.as<uint8_t>(), frame, bytes_);
        return out_.as<uint8_t>();
    }

  private:
    // The two source pixels a target pixel's centre falls between, and the second's weight in 256ths.
    struct Tap {
        int first, second, weight;
    };
    static std::vector<Tap> taps(int to, int from) {
        std::vector<Tap> out;
        for (int i = 0; i < to; ++i) {
            const double at = std::max(0.0, (i + 0.5) * from / to - 0.5);
            const int first = std::min(from - 1, int(at));
            out.push_back({first, std::min(from - 1, first + 1), int((at - first) * 256)});
        }
        return out;
    }

    int width_;
    size_t bytes_;
    PageBuffer image_, frame_, out_;
    int image_width_;
    render::Placement at_;
    std::vector<Tap> columns_, rows_;
};

}  // namespace kov::bench::floors
