// Numbered PNG files as a recording's sink.
#include "kovhost/cli/png_sequence.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kovhost/cli/png_io.hpp"

namespace kov::cli {
namespace {

class PngSequence : public media::FrameSink {
  public:
    explicit PngSequence(std::string dir) : dir_(std::move(dir)) {}

    bool write(const uint8_t *rgba, int width, int height, double, std::string *why) override {
        char number[32];
        std::snprintf(number, sizeof number, "%06lu.png", next_++);
        const std::string file = (std::filesystem::path(dir_) / number).string();
        // The copy is the writer's own, outside the memory cap like save's.
        RgbaImage img;
        img.pixels = BigBuffer(BigBuffer::Cap::outside);
        if (!img.allocate(width, height, why)) return false;
        std::memcpy(img.pixels.data(), rgba, size_t(width) * size_t(height) * 4);
        if (write_png(file, img, why)) return true;
        *why = file + ": " + *why;
        return false;
    }
    bool finish(std::string *) override { return true; }

  private:
    std::string dir_;
    unsigned long next_ = 1;
};

}  // namespace

std::unique_ptr<media::FrameSink> png_sequence_sink(const std::string &dir) {
    return std::make_unique<PngSequence>(dir);
}

}  // namespace kov::cli
