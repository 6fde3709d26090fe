// Fills and blits.
#include "kovhost/companions/raster.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kov::companions {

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
    Placement at = place_image(target.width, target.height, source.width, source.height, preserve_aspect);
    int64_t tw = at.width, th = at.height, ox = at.left, oy = at.top;
    if (tw == source.width && th == source.height) {
        // 1:1 sampling picks every source pixel in order: each row is one copy.
        for (int64_t y = 0; y < th; ++y)
            std::memcpy(target.at(int(ox), int(oy + y)), source.at(0, int(y)), size_t(tw) * 4);
        return;
    }
    // Every row samples the same source columns: work out their byte offsets once.
    std::vector<long> columns(static_cast<size_t>(tw));
    for (int64_t x = 0; x < tw; ++x) columns[size_t(x)] = long(((2 * x + 1) * source.width) / (2 * tw)) * 4;
    for (int64_t y = 0; y < th; ++y) {
        int64_t sy = ((2 * y + 1) * source.height) / (2 * th);
        const uint8_t *row = source.at(0, int(sy));
        uint8_t *d = target.at(int(ox), int(oy + y));
        for (long offset : columns) {
            std::memcpy(d, row + offset, 4);
            d += 4;
        }
    }
}

bool blit_covers(PixelView target, PixelView source, bool preserve_aspect) {
    if (target.empty() || source.empty()) return false;
    return image_covers(target.width, target.height, source.width, source.height, preserve_aspect);
}

}  // namespace kov::companions
