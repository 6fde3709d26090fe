// The per-frame draw list on each renderer: the depth test orders overlapping triangles
// whichever was added first, pixel items cover exactly their whole-pixel rectangles, blending
// and textures by handle; the texture table's states. The raster is the reference: every
// case is drawn on both and compared with it.
#include "kovhost/render/draw_list.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/render/textures.hpp"
#include "kovhost/library/surface.hpp"
#include "tests/support/renderers.hpp"

namespace {

using namespace kov::render;
using kov::companions::RendererKind;
using kov::zel::Rgba;
using kov::zel::Surface;

constexpr int kW = 64, kH = 48;
constexpr Rgba kGrey{51, 51, 51, 255};

// Two triangles of one colour covering the rectangle x0..x1 × y0..y1 at depth z.
void add_rect(DrawList &list, DrawItem item, float x0, float y0, float x1, float y1, float z,
              std::array<float, 4> colour) {
    std::span<Vertex> v = list.add(item, 6);
    const std::array<float, 3> corners[6] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z},
                                             {x0, y0, z}, {x1, y1, z}, {x0, y1, z}};
    const std::array<float, 3> uvs[6] = {{0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1}};
    for (size_t i = 0; i < 6; ++i) v[i] = {corners[i], uvs[i], colour, {0, 0, 1}};
}

struct Case {
    const char *name;
    std::function<void(DrawList &)> build;
    // (x, y, expected colour) checked on the raster; gl is held to the raster's frame.
    std::vector<std::tuple<int, int, Rgba>> expect;
};

std::vector<Case> cases() {
    const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1}, half_white{1, 1, 1, 0.5f};
    return {
        {"nearer wins, near added first",
         [=](DrawList &l) {
             add_rect(l, {}, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, red);
             add_rect(l, {}, -1, -1, 1, 1, 0, blue);
         },
         {{kW / 2, kH / 2, Rgba{255, 0, 0, 255}}, {kW / 2, 2, Rgba{0, 0, 255, 255}}}},
        {"nearer wins, near added last",
         [=](DrawList &l) {
             add_rect(l, {}, -1, -1, 1, 1, 0, blue);
             add_rect(l, {}, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, red);
         },
         {{kW / 2, kH / 2, Rgba{255, 0, 0, 255}}, {kW / 2, 2, Rgba{0, 0, 255, 255}}}},
        {"without the depth test the later one shows",
         [=](DrawList &l) {
             DrawItem flat;
             flat.depth_test = false;
             add_rect(l, flat, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, red);
             add_rect(l, flat, -1, -1, 1, 1, 0, blue);
         },
         {{kW / 2, kH / 2, Rgba{0, 0, 255, 255}}}},
        {"a pixel rectangle covers exactly its pixels",
         [=](DrawList &l) {
             DrawItem px;
             px.space = Space::pixels;
             add_rect(l, px, 10, 5, 20, 9, 0, red);
         },
         {{10, 5, Rgba{255, 0, 0, 255}},
          {19, 8, Rgba{255, 0, 0, 255}},
          {9, 5, kGrey},
          {20, 5, kGrey},
          {10, 4, kGrey},
          {10, 9, kGrey}}},
        {"alpha blending mixes with what is under it",
         [=](DrawList &l) {
             DrawItem over;
             over.blend = Blend::alpha;
             add_rect(l, over, -1, -1, 1, 1, 0, half_white);
         },
         {{kW / 2, kH / 2, Rgba{153, 153, 153, 255}}}},
        {"a lower layer draws first whatever the order added",
         [=](DrawList &l) {
             DrawItem top, bottom;
             top.layer = 1, top.depth_test = false, bottom.depth_test = false;
             add_rect(l, top, -1, -1, 1, 1, 0, red);
             add_rect(l, bottom, -1, -1, 1, 1, 0, blue);
         },
         {{kW / 2, kH / 2, Rgba{255, 0, 0, 255}}}},
    };
}

class DrawListOn : public ::testing::TestWithParam<RendererKind> {};

std::vector<uint8_t> frame(const Case &c) {
    Surface target(kW, kH);
    DrawList list;
    list.begin(kW, kH, kGrey);
    c.build(list);
    kov::companions::renderer().draw(target, list);
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    target.read_into(out.data());
    return out;
}

Rgba at(const std::vector<uint8_t> &px, int x, int y) {
    const uint8_t *p = &px[(size_t(y) * kW + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST_P(DrawListOn, EachCaseMatchesTheRaster) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reference = frame(c);
        for (const auto &[x, y, colour] : c.expect) {
            Rgba got = at(reference, x, y);
            EXPECT_EQ(got, colour) << "raster at " << x << "," << y;
        }
        kov::test::RendererInUse in_use(GetParam());
        std::vector<uint8_t> mine = frame(c);
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) differ += !(at(mine, x, y) == at(reference, x, y));
        EXPECT_LE(differ, kW * kH / 100) << kov::companions::renderer().name();
        for (const auto &[x, y, colour] : c.expect) EXPECT_EQ(at(mine, x, y), colour) << x << "," << y;
    }
}

TEST_P(DrawListOn, ATextureByHandleIsSampledAndAFailedOneIsNotDrawn) {
    kov::test::RendererInUse in_use(GetParam());
    // A 2 × 2 texture: red, green over blue, white; shown over the whole target.
    std::string why;
    TextureId tex = create_texture(2, 2, &why);
    ASSERT_EQ(texture_state(tex), TextureState::valid) << why;
    uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(update_texture(tex, {texels, 2, 2, 8}));
    Surface target(kW, kH);
    DrawList list;
    list.begin(kW, kH, kGrey);
    DrawItem item;
    item.space = Space::pixels;
    item.texture.id = tex;
    std::span<Vertex> v = list.add(item, 6);
    const std::array<float, 3> corners[6] = {{0, 0, 0}, {kW, 0, 0},  {kW, kH, 0},
                                             {0, 0, 0}, {kW, kH, 0}, {0, kH, 0}};
    const std::array<float, 3> uvs[6] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (size_t i = 0; i < 6; ++i) v[i] = {corners[i], uvs[i], {1, 1, 1, 1}, {0, 0, 1}};
    kov::companions::renderer().draw(target, list);
    EXPECT_EQ(target.view().pixel(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(target.view().pixel(kW - 1, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(target.view().pixel(0, kH - 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(target.view().pixel(kW - 1, kH - 1), (Rgba{255, 255, 255, 255}));

    uint8_t back[16] = {};
    ASSERT_TRUE(read_texture(tex, back));
    EXPECT_EQ(0, std::memcmp(back, texels, 16));

    // Destroyed: the handle finds nothing, and the item draws nothing over the clear.
    destroy_texture(tex);
    EXPECT_EQ(texture_state(tex), TextureState::none);
    EXPECT_FALSE(read_texture(tex, back));
    kov::companions::renderer().draw(target, list);
    EXPECT_EQ(target.view().pixel(0, 0), kGrey);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DrawListOn, ::testing::ValuesIn(kov::test::kRenderers),
                         kov::test::renderer_name);

TEST(TextureTable, OverTheMemoryCapIsFailedWithWhyAndAStaleHandleFindsNothing) {
    kov::set_memory_cap(kov::memory_held() + 1000);
    std::string why;
    TextureId big = create_texture(100, 100, &why);
    EXPECT_EQ(texture_state(big), TextureState::failed);
    EXPECT_NE(why, "");
    std::string state_why;
    texture_state(big, &state_why);
    EXPECT_EQ(state_why, why);
    kov::set_memory_cap(0);
    destroy_texture(big);
    // The slot is reused under a new generation: the old handle stays of no texture.
    TextureId next = create_texture(4, 4);
    EXPECT_EQ(next.slot, big.slot);
    EXPECT_EQ(texture_state(big), TextureState::none);
    EXPECT_EQ(texture_state(next), TextureState::valid);
    destroy_texture(next);
}

}  // namespace
