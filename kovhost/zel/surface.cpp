// Keeping a surface's CPU and device copies in step.
#include "kovhost/zel/surface.hpp"

#include <algorithm>
#include <cstring>

namespace kov::zel {

Surface::Surface(int width, int height)
    : width_(std::max(1, width)),
      height_(std::max(1, height)),
      pixels_(size_t(width_) * size_t(height_) * 4) {}

Surface::~Surface() = default;

void Surface::resize(int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    pixels_ = std::vector<uint8_t>(size_t(width) * size_t(height) * 4);
    if (device_) device_->resize(width, height);
    newest_ = Newest::same;
}

void Surface::sync_to_cpu() {
    if (newest_ == Newest::device) device_->download(pixels_.data());
    // The caller may write: the device must take these pixels before it next draws.
    newest_ = device_ ? Newest::cpu : Newest::same;
}

PixelView Surface::view() {
    sync_to_cpu();
    return {pixels_.data(), width_, height_, long(width_) * 4};
}

std::vector<uint8_t> &Surface::pixels() {
    sync_to_cpu();
    return pixels_;
}

void Surface::read_into(uint8_t *out) {
    if (newest_ == Newest::device)
        device_->download(out);
    else
        std::memcpy(out, pixels_.data(), pixels_.size());
}

void Surface::set_device(std::unique_ptr<DeviceImage> image) {
    device_ = std::move(image);
    // A new device copy starts from the CPU's pixels.
    newest_ = device_ ? Newest::cpu : Newest::same;
}

void Surface::sync_to_device() {
    if (newest_ != Newest::cpu) return;
    device_->upload(pixels_.data());
    newest_ = Newest::same;
}

}  // namespace kov::zel
