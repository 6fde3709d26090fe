// RGBA8 pixels that a renderer may also keep on its drawing device: a window's buffer, a
// texture. Whoever reads them on the CPU sees the device's latest drawing, and the next
// drawing on the device sees what was written on the CPU.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovhost/library/pixels.hpp"
#include "kovhost/mem/memory_cap.hpp"

namespace kov::zel {

// A renderer's table of device copies of surfaces, each known by a number. A surface keeps
// the number and the table it is in (a device image handle), so the renderer finds its own
// copy by comparing the table, never by asking the copy's type.
class DeviceImages {
  public:
    // Copies all the copy's pixels into out: width × height × 4 bytes, rows top first.
    virtual void download(uint32_t image, uint8_t *out) = 0;
    // Replaces the copy's pixels with in, laid out as download writes them.
    virtual void upload(uint32_t image, const uint8_t *in) = 0;
    // New storage of that size, transparent black.
    virtual void resize(uint32_t image, int width, int height) = 0;
    // Makes every pixel of the copy c, on the device.
    virtual void fill(uint32_t image, Rgba c) = 0;
    // The surface is gone: the copy may be freed.
    virtual void release(uint32_t image) = 0;
    // Copies one copy's pixels into another of the same size, on the device.
    virtual void copy(uint32_t from, uint32_t to) = 0;

  protected:
    ~DeviceImages() = default;
};

struct DeviceImage {
    DeviceImages *table = nullptr;  // null: no device copy
    uint32_t id = 0;
    explicit operator bool() const { return table != nullptr; }
};

// What a frame reads of it (size, what it is known to hold, where the newest pixels are and
// the pixels' address) comes first, in one or two cache lines.
class Surface {
  public:
    // Transparent black; sizes below 1 are taken as 1. A texture's pixels count against the
    // memory cap, a window's do not. When there is no memory for that size the surface is
    // 1 × 1 and allocation_error() says why.
    Surface(int width, int height, BigBuffer::Cap cap = BigBuffer::Cap::outside);
    ~Surface();
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // New sizes keep nothing of the old pixels: transparent black, and a smaller surface gives
    // the rest of its memory back. When there is no memory for the new size (or it would pass
    // the cap) the answer is false with why, and the surface is as it was.
    bool resize(int width, int height, std::string *why);
    // Why the constructor's size could not be had; empty if it could.
    const std::string &allocation_error() const { return allocation_error_; }
    // Bytes held on the CPU for its pixels.
    size_t bytes() const { return pixels_.size(); }

    // The latest pixels for reading and writing on the CPU; what is written there reaches
    // the device before it next draws with or into this surface.
    PixelView view();
    std::span<uint8_t> pixels();
    // Copies the latest pixels into out (width × height × 4 bytes) without taking them onto
    // the CPU: straight from the device when it holds the newest.
    void read_into(uint8_t *out);

    // For renderers. The device copy's handle (empty when there is none).
    DeviceImage device() const { return device_; }
    // Takes image as the device copy, releasing the one before. A new copy holds transparent
    // black, as DeviceImages' new storage does.
    void set_device(DeviceImage image);
    // Brings CPU writes to the device; call before drawing with or into the surface.
    void sync_to_device();
    // The device has drawn into the surface: its CPU pixels are out of date.
    void drawn_on_device() {
        newest_ = Newest::device;
        one_colour_.reset();
    }

    // The colour of every pixel, when all are known to be that one colour. It lets a renderer
    // skip a drawing that would change no pixel. Forgotten whenever the pixels are handed out
    // for writing or drawn on the device.
    std::optional<Rgba> one_colour() const { return one_colour_; }
    // Whoever drew has just made every pixel c.
    void filled_with(Rgba c) { one_colour_ = c; }
    // Every pixel is c from now on, written only where the pixels are next needed: on the CPU
    // when they are handed out or read, on the device before it draws with or into them. A
    // window buffer that is erased and never read then costs no writes and no device storage.
    void fill(Rgba c);

    // Lazy copies: a frame that is only a copy of another surface (a window showing a node's
    // capture) need not be drawn until someone reads it. copy_of takes from's pixels as this
    // surface's (same size), and the copy is made only when this surface is next read, written
    // or drawn with; from, before it changes or goes, hands its pixels to its lazy copies.
    // False, changing nothing, when the sizes differ or from is this surface.
    bool copy_of(Surface &from);
    // Renderers call this before drawing into the surface.
    void before_drawing_into() {
        take_copy();
        give_copies();
    }
    // The caller is about to replace every pixel (a node's capture, cleared or covered each
    // frame): a lazy copy of it takes its device image as it is instead of a copy of it, and
    // the surface goes on with the copy's old image.
    void will_be_replaced();

  private:
    // colour: neither copy holds the pixels yet; every one is one_colour_.
    enum class Newest { same, cpu, device, colour };
    void sync_to_cpu();
    // This surface's lazy copy is made now; and every lazy copy of this surface is.
    void take_copy() {
        if (copy_from_ != nullptr) make_copy();
    }
    void give_copies() {
        while (!copies_.empty()) copies_.back()->make_copy();
    }
    void make_copy();
    void unlink_copy();

    int width_, height_;
    std::optional<Rgba> one_colour_ = Rgba{};  // new pixels are transparent black
    Newest newest_ = Newest::same;
    DeviceImage device_;
    // The pixels: pixels_, or one_pixel_ when even a 1 x 1 buffer could not be had.
    uint8_t *data() { return pixels_.empty() ? one_pixel_ : pixels_.data(); }
    BigBuffer pixels_;
    uint8_t one_pixel_[4] = {};
    std::string allocation_error_;
    Surface *copy_from_ = nullptr;   // the surface this one is a lazy copy of
    std::vector<Surface *> copies_;  // the lazy copies of this one
};

}  // namespace kov::zel
