// Colour conversion.
#include "kovhost/library/pixels.hpp"

#include <cmath>

#include "kov/kov_api.h"

namespace kov::zel {

Rgba to_rgba(const float c[4]) {
    auto one = [](float v) -> uint8_t {
        if (!(v > 0.0f)) return 0;  // NaN too
        if (v >= 1.0f) return 255;
        return uint8_t(std::lround(double(v) * 255.0));
    };
    return {one(c[0]), one(c[1]), one(c[2]), one(c[3])};
}

}  // namespace kov::zel
