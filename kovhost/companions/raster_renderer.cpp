// The software raster behind the drawing interface: every drawing on the CPU pixels.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "kovhost/companions/raster.hpp"
#include "kovhost/companions/renderer.hpp"

namespace kov::companions {

namespace {

PixelView rows(Surface &s, int height) {
    PixelView v = s.view();
    v.height = std::min(v.height, height);
    return v;
}

// Keeps the previous read's pixels: the one-frame latency of a device read-back, on the CPU.
class RasterReader : public AsyncReader {
  public:
    bool read(Surface &source, uint8_t *out) override {
        bool same = !pending_.empty() && width_ == source.width() && height_ == source.height();
        if (same) std::memcpy(out, pending_.data(), pending_.size());
        width_ = source.width();
        height_ = source.height();
        size_t bytes = size_t(width_) * size_t(height_) * 4;
        std::string why;
        if (pending_.size() != bytes && !pending_.allocate(bytes, &why)) {
            pending_.reset();  // the next read starts again, as after a size change
            return false;
        }
        source.read_into(pending_.data());
        return same;
    }

  private:
    BigBuffer pending_{BigBuffer::Cap::outside};
    int width_ = 0, height_ = 0;
};

class Raster : public Renderer {
    static void draw(PixelView target, PixelView source, const Quad &where) {
        if (std::optional<Placement> rect = as_rect(where))
            blit_rect(target, source, *rect);
        else
            map_quad(target, source, where);
    }

  public:
    const char *name() const override { return "raster"; }
    void clear(Surface &target, Rgba colour) override { fill(target.view(), colour); }
    void draw_image(Surface &target, Surface &source, int source_height, const Quad &where) override {
        draw(target.view(), rows(source, source_height), where);
    }
    void draw_pixels(Surface &target, PixelView source, Surface &, const Quad &where) override {
        draw(target.view(), source, where);
    }
    void fill_rect(Surface &target, Placement rect, Rgba colour) override {
        companions::fill_rect(target.view(), rect, colour);
    }
    void copy(Surface &target, Surface &source) override {
        std::span<uint8_t> to = target.pixels(), from = source.pixels();
        // A surface left at one pixel for want of memory has nothing to copy.
        if (to.size() == from.size()) std::memcpy(to.data(), from.data(), to.size());
    }
    std::unique_ptr<AsyncReader> async_reader() override { return std::make_unique<RasterReader>(); }
    bool show(Surface &, int, int) override { return false; }
};

}  // namespace

Renderer &raster_renderer() {
    static Raster raster;
    return raster;
}

}  // namespace kov::companions
