// A surface that knows it holds one colour everywhere lets a renderer skip drawings that would
// change no pixel: every way of writing its pixels must make it forget, and drawing a
// one-colour image must leave exactly the pixels the full drawing would. On each renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/surface.hpp"
#include "tests/support/list_drawing.hpp"
#include "tests/support/renderers.hpp"

namespace {

using kov::companions::full_quad;
using kov::companions::Quad;
using kov::companions::RendererKind;
using kov::test::clear;
using kov::test::draw_image;
using kov::zel::PixelView;
using kov::zel::Rgba;
using kov::zel::Surface;

constexpr Rgba kGrey{51, 51, 51, 255}, kRed{255, 0, 0, 255};

// Pixels that differ from each other, so a skipped or partial drawing shows.
void number(Surface &s) {
    PixelView v = s.view();
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const uint8_t p[4] = {uint8_t(x), uint8_t(y), uint8_t(x * 7 + y), 255};
            std::memcpy(v.at(x, y), p, 4);
        }
}

// The pixel that differs from c, or an empty string when every pixel is c. Read without
// handing the pixels out for writing, which would make the surface forget its colour.
std::string first_not(Surface &s, Rgba c) {
    std::vector<uint8_t> px(size_t(s.width()) * size_t(s.height()) * 4);
    s.read_into(px.data());
    PixelView v{px.data(), s.width(), s.height(), long(s.width()) * 4};
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            if (!(v.pixel(x, y) == c)) return std::to_string(x) + "," + std::to_string(y);
    return "";
}

class OneColour : public ::testing::TestWithParam<RendererKind> {
  protected:
    kov::test::RendererInUse in_use_{GetParam()};
};

TEST_P(OneColour, EveryWriteMakesTheSurfaceForgetItsColour) {
    struct Case {
        const char *what;
        std::function<void(Surface &)> write;
    } cases[] = {
        {"a write through view", [](Surface &s) { s.view().at(1, 1)[0] = 9; }},
        {"a write through pixels", [](Surface &s) { s.pixels()[4] = 9; }},
        {"a rectangle filled",
         [](Surface &s) {
             kov::test::fill_rect(s, {1, 1, 2, 2}, kRed);
         }},
        {"an image drawn over all of it",
         [](Surface &s) {
             Surface image(3, 2);
             number(image);
             draw_image(s, image, 2, full_quad(6, 4));
         }},
        {"a one-colour image drawn over part of it",
         [](Surface &s) {
             Surface image(2, 2);
             clear(image, kRed);
             draw_image(s, image, 2, Quad{{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
         }},
        {"a one-colour image through a perspective quad",
         [](Surface &s) {
             Surface image(2, 2);
             clear(image, kRed);
             draw_image(s, image, 2, Quad{{{0, 0}, {6, 0}, {5, 4}, {1, 4}}});
         }},
        {"pixels of a matrix drawn",
         [](Surface &s) {
             std::vector<uint8_t> cells(4 * 4, 200);
             Surface staging(1, 1);
             kov::render::TextureRef pixels;
             pixels.pixels = {cells.data(), 2, 2, 8};
             pixels.staging = &staging;
             draw_image(s, pixels, full_quad(6, 4));
         }},
        {"a surface of many colours shown at its own size",
         [](Surface &s) {
             Surface other(6, 4);
             number(other);
             draw_image(s, other, 4, full_quad(6, 4));
         }},
    };
    for (const Case &c : cases) {
        Surface s(6, 4);
        clear(s, kGrey);
        c.write(s);
        ASSERT_NE(first_not(s, kGrey), "") << c.what << " wrote nothing: the case shows no fault";
        clear(s, kGrey);
        EXPECT_EQ(first_not(s, kGrey), "") << "after " << c.what;
    }
}

TEST_P(OneColour, AOneColourImageOverEverythingLeavesThatColourEverywhere) {
    struct Case {
        const char *what;
        int w, h;    // the image
        Quad where;  // in a 6 x 4 target
        int rows;    // of the image drawn
    } cases[] = {
        {"1:1", 6, 4, full_quad(6, 4), 4},
        {"enlarged", 2, 1, full_quad(6, 4), 1},
        {"reduced", 13, 9, full_quad(6, 4), 9},
        {"reaching past the edges", 3, 3, Quad{{{-2, -1}, {7, -1}, {7, 5}, {-2, 5}}}, 3},
        {"of its top row only", 3, 3, full_quad(6, 4), 1},
    };
    for (const Case &c : cases) {
        Surface image(c.w, c.h), target(6, 4);
        clear(image, kRed);
        number(target);
        draw_image(target, image, c.rows, c.where);
        EXPECT_EQ(first_not(target, kRed), "") << c.what;
        // Known as red now: a clear to grey must still happen.
        clear(target, kGrey);
        EXPECT_EQ(first_not(target, kGrey), "") << c.what;
    }
    // Shown whole at its own size.
    Surface from(6, 4), to(6, 4);
    clear(from, kRed);
    number(to);
    draw_image(to, from, 4, full_quad(6, 4));
    EXPECT_EQ(first_not(to, kRed), "");
    // A resize leaves transparent black: a clear to the colour held before it must still run.
    std::string why;
    ASSERT_TRUE(to.resize(3, 3, &why)) << why;
    clear(to, kRed);
    EXPECT_EQ(first_not(to, kRed), "");
}

// A clear alone writes nothing and makes no device storage (an off-screen window that is only
// erased costs neither); its colour is there when the pixels are read or drawn with.
TEST_P(OneColour, AClearAloneIsWrittenOnlyWhenThePixelsAreUsed) {
    kov::render::Renderer &r = kov::companions::renderer();
    const long before = r.storage_made();
    Surface s(6, 4), to(6, 4);
    clear(s, kRed);
    clear(s, kGrey);
    EXPECT_EQ(r.storage_made(), before);
    EXPECT_EQ(first_not(s, kGrey), "");
    number(to);
    draw_image(to, s, 4, full_quad(6, 4));
    EXPECT_EQ(first_not(to, kGrey), "");
    // Drawn with on the device, both have copies there now, the clear's filled in place.
    EXPECT_EQ(r.storage_made() - before, GetParam() == RendererKind::gl ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, OneColour, ::testing::ValuesIn(kov::test::kRenderers),
                         kov::test::renderer_name);

}  // namespace
