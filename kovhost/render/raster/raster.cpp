// Fills and blits.
#include "kovhost/render/raster/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kov::render::raster {

void fill(PixelView target, Rgba c) {
    if (target.empty()) return;
    // One row pixel by pixel, then every other row as a copy of it: the copies run at memcpy speed.
    uint8_t *first = target.at(0, 0);
    const uint32_t pixel = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
    for (int x = 0; x < target.width; ++x) std::memcpy(first + long(x) * 4, &pixel, 4);
    const size_t row_bytes = size_t(target.width) * 4;
    if (target.stride == long(row_bytes)) {
        // Contiguous rows: double the filled span until it covers everything.
        const size_t total = row_bytes * size_t(target.height);
        for (size_t done = row_bytes; done < total;) {
            size_t n = std::min(done, total - done);
            std::memcpy(first + done, first, n);
            done += n;
        }
        return;
    }
    for (int y = 1; y < target.height; ++y) std::memcpy(target.at(0, y), first, row_bytes);
}

void blit(PixelView target, PixelView source, bool preserve_aspect) {
    if (target.empty() || source.empty()) return;
    blit_rect(target, source,
              place_image(target.width, target.height, source.width, source.height, preserve_aspect));
}

void blit_rect(PixelView target, PixelView source, Placement at) {
    if (target.empty() || source.empty() || at.width <= 0 || at.height <= 0) return;
    const int64_t tw = at.width, th = at.height;
    // The target pixels the rectangle covers, as offsets into it.
    const int64_t x0 = std::max<int64_t>(0, -int64_t(at.left)), y0 = std::max<int64_t>(0, -int64_t(at.top));
    const int64_t x1 = std::min<int64_t>(tw, int64_t(target.width) - at.left);
    const int64_t y1 = std::min<int64_t>(th, int64_t(target.height) - at.top);
    if (x0 >= x1 || y0 >= y1) return;
    if (tw == source.width && th == source.height) {
        // 1:1 sampling picks every source pixel in order: each row is one copy, and rows that
        // lie end to end in both buffers are one copy, which the C library runs several times
        // faster than the same bytes copied row by row between two large buffers.
        const long row = long(x1 - x0) * 4;
        if (row == target.stride && row == source.stride) {
            std::memcpy(target.at(int(at.left + x0), int(at.top + y0)), source.at(int(x0), int(y0)),
                        size_t(row) * size_t(y1 - y0));
            return;
        }
        for (int64_t y = y0; y < y1; ++y)
            std::memcpy(target.at(int(at.left + x0), int(at.top + y)), source.at(int(x0), int(y)),
                        size_t(x1 - x0) * 4);
        return;
    }
    // Every row samples the same source columns: work out their byte offsets once.
    std::vector<long> columns(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        columns[size_t(x - x0)] = long(((2 * x + 1) * source.width) / (2 * tw)) * 4;
    for (int64_t y = y0; y < y1; ++y) {
        int64_t sy = ((2 * y + 1) * source.height) / (2 * th);
        const uint8_t *row = source.at(0, int(sy));
        uint8_t *d = target.at(int(at.left + x0), int(at.top + y));
        for (long offset : columns) {
            std::memcpy(d, row + offset, 4);
            d += 4;
        }
    }
}

void scale_up(PixelView target, PixelView source) {
    for (int y = 0; y < target.height; ++y) {
        const uint8_t *row = source.at(0, std::min(source.height - 1, y / 2));
        uint8_t *d = target.at(0, y);
        for (int x = 0; x < target.width; ++x)
            std::memcpy(d + long(x) * 4, row + long(std::min(source.width - 1, x / 2)) * 4, 4);
    }
}

void scale_down(PixelView target, PixelView source) {
    for (int y = 0; y < target.height && 2 * y + 1 < source.height; ++y) {
        const uint8_t *a = source.at(0, 2 * y), *b = source.at(0, 2 * y + 1);
        uint8_t *d = target.at(0, y);
        for (int x = 0; x < target.width && 2 * x + 1 < source.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const long i = long(x) * 8 + c;
                d[long(x) * 4 + c] = uint8_t((a[i] + a[i + 4] + b[i] + b[i + 4] + 2) / 4);
            }
    }
}

bool blit_covers(PixelView target, PixelView source, bool preserve_aspect) {
    if (target.empty() || source.empty()) return false;
    return image_covers(target.width, target.height, source.width, source.height, preserve_aspect);
}

}  // namespace kov::render::raster
