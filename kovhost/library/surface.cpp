// Keeping a surface's CPU and device copies in step.
#include "kovhost/library/surface.hpp"

#include <algorithm>
#include <cstring>

namespace kov::zel {

Surface::Surface(int width, int height, BigBuffer::Cap cap)
    : width_(std::max(1, width)), height_(std::max(1, height)), pixels_(cap) {
    if (pixels_.allocate(size_t(width_) * size_t(height_) * 4, &allocation_error_)) return;
    // One pixel of its own, which needs no memory from anyone: drawing into it is harmless.
    width_ = height_ = 1;
}

Surface::~Surface() {
    give_copies();
    unlink_copy();
    if (device_) device_.table->release(device_.id);
}

void Surface::unlink_copy() {
    if (copy_from_ == nullptr) return;
    std::erase(copy_from_->copies_, this);
    copy_from_ = nullptr;
}

bool Surface::copy_of(Surface &from) {
    if (&from == this || from.width_ != width_ || from.height_ != height_) return false;
    give_copies();  // what copied this one keeps its pixels
    from.take_copy();
    unlink_copy();
    copy_from_ = &from;
    from.copies_.push_back(this);
    one_colour_ = from.one_colour_;
    return true;
}

void Surface::make_copy() {
    Surface &from = *copy_from_;
    unlink_copy();
    if (from.newest_ == Newest::colour) {
        fill(*from.one_colour_);
    } else if (device_ && from.device_.table == device_.table && from.newest_ != Newest::cpu) {
        device_.table->copy(from.device_.id, device_.id);
        newest_ = Newest::device;
    } else {
        from.read_into(data());
        newest_ = device_ ? Newest::cpu : Newest::same;
    }
}

void Surface::will_be_replaced() {
    take_copy();
    while (copies_.size() > 1) copies_.back()->make_copy();
    if (copies_.empty()) return;
    Surface &to = *copies_.front();
    // Only device images trade: the CPU pixels of a window and of a texture count against
    // different caps.
    if (!device_ || newest_ == Newest::cpu || newest_ == Newest::colour ||
        (to.device_ && to.device_.table != device_.table)) {
        to.make_copy();
        return;
    }
    to.unlink_copy();
    std::swap(device_, to.device_);
    to.newest_ = Newest::device;
    // What this surface holds now is the copy's old frame, soon drawn over; without a device
    // image its CPU pixels are taken as they are.
    newest_ = device_ ? Newest::device : Newest::same;
    one_colour_.reset();
}

bool Surface::resize(int width, int height, std::string *why) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (width == width_ && height == height_) return true;
    // Before the pixels go: a copy of them takes them, and a lazy copy is made (kept if the
    // new size is refused).
    give_copies();
    take_copy();
    if (!pixels_.allocate(size_t(width) * size_t(height) * 4, why)) return false;
    width_ = width;
    height_ = height;
    if (device_) device_.table->resize(device_.id, width, height);
    newest_ = Newest::same;
    one_colour_ = Rgba{};
    return true;
}

namespace {
void fill_bytes(uint8_t *out, size_t pixels, Rgba c) {
    if (c.r == c.g && c.g == c.b && c.b == c.a) {
        std::memset(out, c.r, pixels * 4);
        return;
    }
    const uint8_t one[4] = {c.r, c.g, c.b, c.a};
    for (size_t i = 0; i < pixels; ++i) std::memcpy(out + i * 4, one, 4);
}
}  // namespace

void Surface::fill(Rgba c) {
    give_copies();  // what copied this one keeps its pixels
    unlink_copy();  // every pixel is replaced: nothing of a lazy copy's source is needed
    one_colour_ = c;
    newest_ = Newest::colour;
}

void Surface::sync_to_cpu() {
    take_copy();
    give_copies();  // the caller may write
    if (newest_ == Newest::colour) fill_bytes(data(), size_t(width_) * size_t(height_), *one_colour_);
    if (newest_ == Newest::device) device_.table->download(device_.id, data());
    // The caller may write: the device must take these pixels before it next draws.
    newest_ = device_ ? Newest::cpu : Newest::same;
}

PixelView Surface::view() {
    sync_to_cpu();
    one_colour_.reset();
    return {data(), width_, height_, long(width_) * 4};
}

std::span<uint8_t> Surface::pixels() {
    sync_to_cpu();
    one_colour_.reset();
    return {data(), size_t(width_) * size_t(height_) * 4};
}

void Surface::read_into(uint8_t *out) {
    take_copy();
    if (newest_ == Newest::colour)
        fill_bytes(out, size_t(width_) * size_t(height_), *one_colour_);
    else if (newest_ == Newest::device)
        device_.table->download(device_.id, out);
    else
        std::memcpy(out, data(), size_t(width_) * size_t(height_) * 4);
}

void Surface::set_device(DeviceImage image) {
    give_copies();
    if (device_) device_.table->release(device_.id);
    device_ = image;
    // A new device copy starts from the CPU's pixels. It holds transparent black already, as
    // new storage does, so pixels known to be that need no upload: a fresh window buffer is
    // cleared on the device alone.
    // Pixels still to be filled are filled where they are first needed, the new copy too.
    if (newest_ == Newest::colour) return;
    const bool starts_alike = one_colour_ && *one_colour_ == Rgba{};
    newest_ = device_ && !starts_alike ? Newest::cpu : Newest::same;
}

void Surface::sync_to_device() {
    take_copy();
    if (newest_ == Newest::colour && device_) {
        device_.table->fill(device_.id, *one_colour_);
        newest_ = Newest::device;
        return;
    }
    if (newest_ != Newest::cpu) return;
    device_.table->upload(device_.id, data());
    newest_ = Newest::same;
}

}  // namespace kov::zel
