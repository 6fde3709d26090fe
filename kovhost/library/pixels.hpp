// Small helpers shared by the library-side objects: colours, RGBA8 pixel views.
#pragma once

#include <cstdint>
#include <span>

#include "kov/kov_types.h"

namespace kov::zel {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba &) const = default;
};
// Float components clamped to 0..1, times 255, rounded to nearest.
Rgba to_rgba(const float c[4]);

// A rectangle of RGBA8 pixels, rows top first; stride in bytes between rows.
struct PixelView {
    uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    long stride = 0;
    bool empty() const { return data == nullptr || width <= 0 || height <= 0; }
    uint8_t *at(int x, int y) const { return data + y * stride + long(x) * 4; }
    Rgba pixel(int x, int y) const {
        const uint8_t *p = at(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
};

}  // namespace kov::zel
