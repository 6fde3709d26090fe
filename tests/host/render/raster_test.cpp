// The software raster's loops: fills and blits touch exactly the pixels of their view, the
// 1:1 copy path samples as the scaling path does, and which blits replace a whole target.
#include "kovhost/render/raster/raster.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kov::render::raster::blit;
using kov::render::raster::blit_covers;
using kov::render::raster::fill;
using kov::zel::PixelView;
using kov::zel::Rgba;

// A w × h image inside a buffer one pixel wider on each side, so writes past the view show.
struct Framed {
    int w, h;
    std::vector<uint8_t> bytes;
    Framed(int w, int h) : w(w), h(h), bytes(size_t(w + 2) * size_t(h + 2) * 4, 7) {}
    long stride() const { return long(w + 2) * 4; }
    PixelView view() { return {bytes.data() + stride() + 4, w, h, stride()}; }
    PixelView whole() { return {bytes.data(), w + 2, h + 2, stride()}; }
};

// Pixel (x, y) of a source: distinct everywhere, so a wrong sample shows.
Rgba numbered(int x, int y) {
    return {uint8_t(x), uint8_t(y), uint8_t(x * 7 + y * 13), 255};
}

PixelView numbered_image(std::vector<uint8_t> &store, int w, int h) {
    store.assign(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = numbered(x, y);
            uint8_t *p = &store[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return {store.data(), w, h, long(w) * 4};
}

TEST(Raster, FillWritesEveryPixelOfTheViewAndNothingAroundIt) {
    const Rgba c{1, 2, 3, 4};
    for (auto [w, h] : {std::pair{1, 1}, {5, 1}, {1, 5}, {7, 3}, {64, 48}}) {
        Framed padded(w, h);
        fill(padded.view(), c);
        PixelView all = padded.whole();
        for (int y = 0; y < all.height; ++y)
            for (int x = 0; x < all.width; ++x) {
                bool inside = x >= 1 && y >= 1 && x <= w && y <= h;
                ASSERT_EQ(all.pixel(x, y), inside ? c : (Rgba{7, 7, 7, 7}))
                    << w << "x" << h << " at " << x << "," << y;
            }
        // Contiguous rows take the doubling path.
        std::vector<uint8_t> tight(size_t(w) * size_t(h) * 4, 0);
        PixelView v{tight.data(), w, h, long(w) * 4};
        fill(v, c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(v.pixel(x, y), c);
    }
}

TEST(Raster, BlitSamplesPixelCentresAtEveryScaleAndStaysInsideItsView) {
    struct Case {
        int sw, sh, tw, th;
        bool preserve;
    } cases[] = {
        {4, 3, 4, 3, false},  // 1:1, the row-copy path
        {4, 3, 8, 6, false},  // enlarged
        {8, 6, 3, 2, false},  // reduced
        {4, 2, 6, 6, true},   // letterboxed: 1:1 in width, bars above and below
        {2, 4, 4, 4, true},   // pillarboxed at 1:1 height
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> store;
        PixelView source = numbered_image(store, c.sw, c.sh);
        Framed padded(c.tw, c.th);
        blit(padded.view(), source, c.preserve);
        // Where the image lands and its size, as the scaler works them out.
        int64_t w = c.tw, h = c.th, ox = 0, oy = 0;
        if (c.preserve) {
            if (int64_t(c.sw) * c.th > int64_t(c.sh) * c.tw) {
                h = (int64_t(c.sh) * c.tw + c.sw / 2) / c.sw;
                oy = (c.th - h) / 2;
            } else {
                w = (int64_t(c.sw) * c.th + c.sh / 2) / c.sh;
                ox = (c.tw - w) / 2;
            }
        }
        PixelView all = padded.whole();
        for (int y = 0; y < all.height; ++y)
            for (int x = 0; x < all.width; ++x) {
                int64_t ix = x - 1 - ox, iy = y - 1 - oy;
                Rgba want{7, 7, 7, 7};
                if (ix >= 0 && iy >= 0 && ix < w && iy < h)
                    want = numbered(int((2 * ix + 1) * c.sw / (2 * w)), int((2 * iy + 1) * c.sh / (2 * h)));
                ASSERT_EQ(all.pixel(x, y), want)
                    << c.sw << "x" << c.sh << " onto " << c.tw << "x" << c.th << " at " << x << "," << y;
            }
    }
}

TEST(Raster, OnlyABlitWithoutBarsCoversItsTarget) {
    std::vector<uint8_t> a(8 * 6 * 4), b(4 * 3 * 4), c(4 * 4 * 4);
    PixelView target{a.data(), 8, 6, 32}, same_shape{b.data(), 4, 3, 16}, square{c.data(), 4, 4, 16};
    EXPECT_TRUE(blit_covers(target, square, false));  // stretched over everything
    EXPECT_TRUE(blit_covers(target, same_shape, true));
    EXPECT_FALSE(blit_covers(target, square, true));  // bars left and right
    EXPECT_FALSE(blit_covers(target, PixelView{}, false));
    EXPECT_FALSE(blit_covers(PixelView{}, square, false));
}

}  // namespace
