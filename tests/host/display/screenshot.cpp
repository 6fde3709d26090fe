// xwd's file: a header of big-endian 32-bit fields, the window name, a colour map, then
// the pixels as the server holds them (24 or 32 bits each at depth 24, in the server's byte
// order).
#include "screenshot.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace kov::display::testing {
namespace {

enum Field {
    header_size = 0,
    pixmap_width = 4,
    pixmap_height = 5,
    byte_order = 7,
    bits_per_pixel = 11,
    bytes_per_line = 12,
    red_mask = 14,
    green_mask = 15,
    blue_mask = 16,
    ncolors = 19,
    kFields = 25
};

uint32_t big_endian(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint8_t channel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    return uint8_t((pixel & mask) >> std::countr_zero(mask));
}

}  // namespace

Screenshot take_screenshot(std::string *error) {
    Screenshot shot;
    std::FILE *pipe = ::popen("xwd -root -silent", "r");
    if (pipe == nullptr) {
        *error = "cannot run xwd";
        return shot;
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) data.insert(data.end(), buf, buf + n);
    if (::pclose(pipe) != 0 || data.size() < kFields * 4) {
        *error = "xwd failed";
        return shot;
    }
    uint32_t h[kFields];
    for (int i = 0; i < kFields; ++i) h[i] = big_endian(&data[size_t(i) * 4]);
    const size_t bytes = h[bits_per_pixel] / 8;
    if (h[bits_per_pixel] != 24 && h[bits_per_pixel] != 32) {
        *error = "xwd wrote " + std::to_string(h[bits_per_pixel]) + " bits a pixel, not 24 or 32";
        return shot;
    }
    size_t start = size_t(h[header_size]) + size_t(h[ncolors]) * 12;
    size_t line = h[bytes_per_line];
    if (data.size() < start + line * h[pixmap_height]) {
        *error = "xwd's output is cut short";
        return shot;
    }
    shot.width = int(h[pixmap_width]);
    shot.height = int(h[pixmap_height]);
    shot.pixels.resize(size_t(shot.width) * size_t(shot.height));
    bool msb_first = h[byte_order] == 1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t *p = &data[start + size_t(y) * line + size_t(x) * bytes];
            uint32_t v = 0;
            for (size_t i = 0; i < bytes; ++i)
                v |= uint32_t(p[msb_first ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
            shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)] = {
                channel(v, h[red_mask]), channel(v, h[green_mask]), channel(v, h[blue_mask])};
        }
    return shot;
}

Box Screenshot::bounds_of(Rgb c) const {
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (at(x, y) == c) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

std::string describe(const Box &b) {
    return std::to_string(b.width) + "x" + std::to_string(b.height) + " at " + std::to_string(b.left) + "," +
           std::to_string(b.top);
}

}  // namespace kov::display::testing
