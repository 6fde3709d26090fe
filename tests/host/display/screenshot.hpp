// The whole X screen as a person sees it, taken with `xwd -root`, and the searches the tests
// make in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::display::testing {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

struct Box {
    int left = 0, top = 0, width = 0, height = 0;  // width 0: nothing found
    bool operator==(const Box &) const = default;
};

struct Screenshot {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // rows top first
    Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // The smallest box holding every pixel of colour c.
    Box bounds_of(Rgb c) const;
};

// Empty (width 0), with why in *error, when xwd fails or writes what this cannot read.
Screenshot take_screenshot(std::string *error);

std::string describe(const Box &b);

}  // namespace kov::display::testing
