// Reading a surface back must give its latest drawing, also when another target that samples it
// was drawn in between: the moment the sync read-back of a world's frame comes after its
// capture texture was cleared and then drawn onto another surface. On each renderer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/surface.hpp"
#include "tests/support/list_drawing.hpp"
#include "tests/support/renderers.hpp"

namespace {

using kov::companions::full_quad;
using kov::companions::Renderer;
using kov::zel::Rgba;
using kov::zel::Surface;

// The pixel index in px that is not c, or -1 when every one is.
long first_not(const std::vector<uint8_t> &px, Rgba c) {
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] != c.r || px[i + 1] != c.g || px[i + 2] != c.b || px[i + 3] != c.a) return long(i / 4);
    return -1;
}

class ReadBack : public ::testing::TestWithParam<kov::companions::RendererKind> {
  protected:
    kov::test::RendererInUse in_use_{GetParam()};
    Renderer &r = kov::companions::renderer();
};

// A new colour each frame, so that a read-back lagging by any number of frames shows. The
// surfaces are large enough that drawing them takes a device's worker threads a while.
TEST_P(ReadBack, GivesTheLatestClearEvenWhenADrawingThatSamplesItCameBetween) {
    constexpr int kW = 512, kH = 384, kFrames = 40;
    auto colour = [](int i) { return Rgba{uint8_t(i * 37), uint8_t(255 - i * 5), uint8_t(i * 11), 255}; };
    for (bool sync : {true, false}) {
        Surface frame(kW, kH), shown(kW, kH);
        std::unique_ptr<kov::companions::AsyncReader> reader = r.async_reader();
        std::vector<uint8_t> px(size_t(kW) * kH * 4);
        for (int i = 0; i < kFrames; ++i) {
            kov::test::clear(frame, colour(i));
            kov::test::draw_image(shown, frame, kH, full_quad(kW, kH));
            if (sync) {
                frame.read_into(px.data());
                EXPECT_EQ(first_not(px, colour(i)), -1) << "sync read-back of frame " << i;
            } else if (reader->read(frame, px.data())) {
                // The async reader hands over the read started one frame before.
                EXPECT_EQ(first_not(px, colour(i - 1)), -1) << "async read-back of frame " << i - 1;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, ReadBack, ::testing::ValuesIn(kov::test::kRenderers),
                         kov::test::renderer_name);

}  // namespace
