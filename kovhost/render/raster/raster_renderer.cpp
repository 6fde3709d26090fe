// The software raster behind the drawing interface: every drawing on the CPU pixels.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kovhost/render/raster/raster.hpp"
#include "kovhost/render/raster/triangles.hpp"
#include "kovhost/render/renderer.hpp"

namespace kov::render {

namespace {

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
  public:
    const char *name() const override { return "raster"; }
    void draw(Surface &target, const DrawList &list) override {
        if (list.multisampled() && !list.empty() && supersampled(target.width() * 2, target.height() * 2)) {
            // 4× supersampling: the list drawn at twice the size each way over what the target
            // holds, then each pixel the mean of its four.
            if (list.clear())
                clear(supersampled_, *list.clear());
            else
                raster::scale_up(supersampled_.view(), target.view());
            triangles_.draw(supersampled_, list);
            raster::scale_down(target.view(), supersampled_.view());
            return;
        }
        if (list.clear()) clear(target, *list.clear());
        if (!list.empty()) triangles_.draw(target, list);
    }
    std::unique_ptr<AsyncReader> async_reader() override { return std::make_unique<RasterReader>(); }
    bool show(Surface &, int, int) override { return false; }
    std::string take_failure() override { return std::exchange(failure_, {}); }

  private:
    static void clear(Surface &target, Rgba colour) {
        // A clear to the colour the surface already holds everywhere would change no pixel.
        if (target.one_colour() == colour) return;
        target.fill(colour);
    }

    // The supersampled frame at w × h; false when the cap refuses it: the list is then drawn
    // without. Said once, and not asked again until the size changes.
    bool supersampled(int w, int h) {
        std::string why;
        if (std::pair(w, h) == refused_) return false;
        refused_ = {};
        if (supersampled_.resize(w, h, &why)) return true;
        refused_ = {w, h};
        if (failure_.empty()) failure_ = "fsaa is off: no 4x supersampled frame (" + why + ")";
        return false;
    }
    std::pair<int, int> refused_;  // the size last refused
    std::string failure_;

    raster::TriangleRaster triangles_;
    // Twice the target's size each way while drawing with fsaa; kept for the next frame, and
    // counted against the memory cap as the frame it stands for is.
    Surface supersampled_{1, 1, BigBuffer::Cap::counted};
};

}  // namespace

Renderer &raster_renderer() {
    static Raster raster;
    return raster;
}

}  // namespace kov::render
