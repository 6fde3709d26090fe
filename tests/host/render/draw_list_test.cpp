// The renderers' conformance table: each row a drawing call (a draw list: depth ordering
// whichever was added first, whole-pixel coverage, blending, layers, the camera's ortho modes
// and lens angles, clipping at the near plane, fsaa), drawn on each renderer and compared with
// the raster, the reference; then textures by handle and the texture table's states.
#include "kovhost/render/draw_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kovhost/api/console.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/render/meshes.hpp"
#include "kovhost/render/textures.hpp"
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

// The width of the run of pixels of colour c along row y.
int run_width(const std::vector<uint8_t> &px, int y, Rgba c);
Rgba at(const std::vector<uint8_t> &px, int x, int y);

// One row of the table: a drawing call (the list it builds, seen through camera, with or
// without fsaa), what the raster must show, and what else must hold of the frame.
struct Case {
    const char *name;
    std::function<void(DrawList &)> build;
    std::vector<std::tuple<int, int, Rgba>> expect;
    Camera camera{};
    bool fsaa = false;
    std::function<void(const std::vector<uint8_t> &)> check = nullptr;
};

// A square of half-size 0.5 about the origin at depth z, facing the camera.
void add_square(DrawList &l, float z, std::array<float, 4> colour) {
    add_rect(l, {}, -0.5f, -0.5f, 0.5f, 0.5f, z, colour);
}

// The width in pixels a square of half-size 0.5 at depth z shows in a target kH high.
double perspective_width(double lens_degrees, double eye_z, double z) {
    return 0.5 / std::tan(lens_degrees * M_PI / 360) / (eye_z - z) * kH;
}

// A 2 × 2 red texture, made once for the process.
TextureId red_texture() {
    static TextureId tex = [] {
        TextureId t = create_texture(2, 2);
        uint8_t texels[16];
        for (int i = 0; i < 16; i += 4)
            texels[i] = 255, texels[i + 1] = 0, texels[i + 2] = 0, texels[i + 3] = 255;
        update_texture(t, {texels, 2, 2, 8});
        return t;
    }();
    return tex;
}

std::vector<Case> cases() {
    const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 1}, half_white{1, 1, 1, 0.5f};
    const Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};
    Camera far;
    far.eye = {0, 0, 2 * 2.414213562f};
    Camera far_ortho1 = far, far_ortho2 = far, narrow, wide;
    far_ortho1.ortho = 1, far_ortho2.ortho = 2;
    narrow.lens_angle = 30, wide.lens_angle = 90;
    auto width_is = [](double expected) {
        return [expected](const std::vector<uint8_t> &px) {
            EXPECT_NEAR(run_width(px, kH / 2, Rgba{255, 0, 0, 255}), expected, 1.01);
        };
    };
    std::vector<Case> c = {
        {"nearer wins, near added first",
         [=](DrawList &l) {
             add_rect(l, {}, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, red);
             add_rect(l, {}, -1, -1, 1, 1, 0, blue);
         },
         {{kW / 2, kH / 2, kRed}, {kW / 2, 2, kBlue}}},
        {"nearer wins, near added last",
         [=](DrawList &l) {
             add_rect(l, {}, -1, -1, 1, 1, 0, blue);
             add_rect(l, {}, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, red);
         },
         {{kW / 2, kH / 2, kRed}, {kW / 2, 2, kBlue}}},
        {"an image drawn first keeps its depth for what is drawn behind it later",
         [=](DrawList &l) {
             DrawItem image;
             image.texture.id = red_texture();
             add_rect(l, image, -0.5f, -0.5f, 0.5f, 0.5f, 0, {1, 1, 1, 1});
             add_rect(l, {}, -2, -2, 2, 2, -0.5f, blue);
         },
         {{kW / 2, kH / 2, kRed}, {2, 2, kBlue}}},
        {"without the depth test the later one shows",
         [=](DrawList &l) {
             DrawItem flat;
             flat.depth_test = false;
             add_rect(l, flat, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, red);
             add_rect(l, flat, -1, -1, 1, 1, 0, blue);
         },
         {{kW / 2, kH / 2, kBlue}}},
        {"a pixel rectangle covers exactly its pixels",
         [=](DrawList &l) {
             DrawItem px;
             px.space = Space::pixels;
             add_rect(l, px, 10, 5, 20, 9, 0, red);
         },
         {{10, 5, kRed}, {19, 8, kRed}, {9, 5, kGrey}, {20, 5, kGrey}, {10, 4, kGrey}, {10, 9, kGrey}}},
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
         {{kW / 2, kH / 2, kRed}}},
        {"the default camera shows the plane at its size",
         [=](DrawList &l) { add_square(l, 0, red); },
         {{kW / 2, kH / 2, kRed}},
         {},
         false,
         width_is(kH / 2.0)},
        // From twice as far, a square nearer the eye than what it looks at: perspective
        // enlarges it, ortho 1 shows it at the size it would have at the looked-at distance,
        // ortho 2 at one unit per half-height whatever the distance.
        {"ortho 0 from afar",
         [=](DrawList &l) { add_square(l, 1, red); },
         {{kW / 2, kH / 2, kRed}},
         far,
         false,
         width_is(perspective_width(45, 2 * 2.414213562, 1))},
        {"ortho 1 from afar",
         [=](DrawList &l) { add_square(l, 1, red); },
         {{kW / 2, kH / 2, kRed}},
         far_ortho1,
         false,
         width_is(kH / 4.0)},
        {"ortho 2 from afar",
         [=](DrawList &l) { add_square(l, 1, red); },
         {{kW / 2, kH / 2, kRed}},
         far_ortho2,
         false,
         width_is(kH / 2.0)},
        {"lens_angle 30",
         [=](DrawList &l) { add_square(l, 0, red); },
         {{kW / 2, kH / 2, kRed}},
         narrow,
         false,
         width_is(std::min(double(kW), perspective_width(30, 2.414213562, 0)))},
        {"lens_angle 90",
         [=](DrawList &l) { add_square(l, 0, red); },
         {{kW / 2, kH / 2, kRed}},
         wide,
         false,
         width_is(perspective_width(90, 2.414213562, 0))},
        {"a floor reaching behind the eye is cut at the near plane and drawn",
         [=](DrawList &l) {
             std::span<Vertex> v = l.add(DrawItem{}, 6);
             const std::array<float, 3> p[6] = {{-4, -0.5f, -20}, {4, -0.5f, -20}, {4, -0.5f, 20},
                                                {-4, -0.5f, -20}, {4, -0.5f, 20},  {-4, -0.5f, 20}};
             for (size_t i = 0; i < 6; ++i) v[i].position = p[i], v[i].colour = blue;
         },
         {{kW / 2, kH - 1, kBlue}, {kW / 2, 2, kGrey}}},
    };
    // A square turned about z: with fsaa its edges mix red with the grey under it, its inside
    // stays red.
    for (bool fsaa : {false, true}) {
        Case turned{fsaa ? "fsaa mixes a turned edge" : "without fsaa a turned edge is red or grey",
                    [=](DrawList &l) {
                        DrawItem item;
                        item.model = rotation(0, 0, std::sin(0.3f), std::cos(0.3f));
                        add_rect(l, item, -0.6f, -0.6f, 0.6f, 0.6f, 0, red);
                    },
                    {{kW / 2, kH / 2, kRed}, {1, 1, kGrey}},
                    {},
                    fsaa,
                    [fsaa](const std::vector<uint8_t> &px) {
                        int mixed = 0;
                        for (int y = 0; y < kH; ++y)
                            for (int x = 0; x < kW; ++x) {
                                const Rgba p = at(px, x, y);
                                mixed += !(p == Rgba{255, 0, 0, 255}) && !(p == Rgba{51, 51, 51, 255});
                            }
                        if (fsaa)
                            EXPECT_GT(mixed, 40);
                        else
                            EXPECT_EQ(mixed, 0);
                    }};
        c.push_back(turned);
    }
    return c;
}

class DrawListOn : public ::testing::TestWithParam<RendererKind> {};

std::vector<uint8_t> frame(const Case &c) {
    Surface target(kW, kH);
    DrawList list;
    list.begin(kW, kH, kGrey, c.camera);
    list.multisample(c.fsaa);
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

int run_width(const std::vector<uint8_t> &px, int y, Rgba c) {
    int n = 0;
    for (int x = 0; x < kW; ++x) n += at(px, x, y) == c;
    return n;
}

// Each row drawn on the raster (the reference) and checked, then on the renderer under test:
// the same checks, and no more than 1 % of pixels apart from the raster's frame.
TEST_P(DrawListOn, EachDrawingMatchesTheRaster) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reference = frame(c);
        for (const auto &[x, y, colour] : c.expect)
            EXPECT_EQ(at(reference, x, y), colour) << "raster at " << x << "," << y;
        if (c.check) c.check(reference);
        kov::test::RendererInUse in_use(GetParam());
        std::vector<uint8_t> mine = frame(c);
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) differ += !(at(mine, x, y) == at(reference, x, y));
        EXPECT_LE(differ, kW * kH / 100) << kov::companions::renderer().name();
        for (const auto &[x, y, colour] : c.expect) EXPECT_EQ(at(mine, x, y), colour) << x << "," << y;
        if (c.check) c.check(mine);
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

// An image of one colour over the whole target (an empty capture shown in its window) is a
// fill, and looking at its size leaves the source known to be one colour for the next frame.
TEST(RasterDrawList, AnImageOfOneColourOverTheTargetIsAFillAndTheSourceStaysOneColour) {
    Surface source(kW, kH), target(kW, kH);
    target.view();  // handed out for writing: no longer known to be one colour
    for (int frame = 0; frame < 2; ++frame) {
        DrawList list;
        list.begin(kW, kH, kGrey);
        DrawItem item;
        item.space = Space::pixels;
        item.texture.surface = &source;
        std::span<Vertex> v = list.add(item, 6);
        const std::array<float, 3> corners[6] = {{0, 0, 0}, {kW, 0, 0},  {kW, kH, 0},
                                                 {0, 0, 0}, {kW, kH, 0}, {0, kH, 0}};
        const std::array<float, 3> uvs[6] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1},
                                             {0, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        for (size_t i = 0; i < 6; ++i) v[i] = {corners[i], uvs[i], {1, 1, 1, 1}, {0, 0, 1}};
        kov::render::raster_renderer().draw(target, list);
        EXPECT_EQ(source.one_colour(), Rgba{}) << "frame " << frame;
        EXPECT_EQ(target.one_colour(), Rgba{}) << "frame " << frame;
    }
}

// What the raster cannot draw as GL does it says, once, and draws the nearest it can.
TEST(RasterDrawList, SaysOnceThatItDrawsMipmapsAsLinear) {
    kov::take_console_lines();
    TextureId tex = create_texture(2, 2);
    uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(update_texture(tex, {texels, 2, 2, 8}));
    Surface target(kW, kH);
    for (int frame = 0; frame < 2; ++frame) {
        DrawList list;
        list.begin(kW, kH, kGrey);
        DrawItem item;
        item.texture.id = tex;
        item.texture.filter = Filter::mipmap;
        add_rect(list, item, -1, -1, 1, 1, 0, {1, 1, 1, 1});
        kov::render::raster_renderer().draw(target, list);
    }
    const std::vector<std::string> lines = kov::take_console_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("mipmap"), std::string::npos) << lines[0];
    destroy_texture(tex);
}

// A square mesh of half-size 0.5 in colour c.
void fill_square(MeshId mesh, std::array<float, 4> c) {
    std::span<Vertex> v = fill_mesh(mesh, 6);
    ASSERT_EQ(v.size(), 6u);
    const std::array<float, 3> corners[6] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},
                                             {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0},  {-0.5f, 0.5f, 0}};
    for (size_t i = 0; i < 6; ++i) v[i] = {corners[i], {0, 0, 1}, c, {0, 0, 1}};
}

Rgba centre_of_mesh_frame(Surface &target, MeshId mesh, bool fsaa = false) {
    DrawList list;
    list.begin(kW, kH, kGrey);
    list.multisample(fsaa);
    DrawItem item;
    item.mesh = mesh;
    list.add_mesh(item);
    kov::companions::renderer().draw(target, list);
    return target.view().pixel(kW / 2, kH / 2);
}

// A mesh is drawn as it is when the list is drawn, sent to the device once while it is
// unchanged and again when it changes; destroyed, its items draw nothing.
TEST_P(DrawListOn, AMeshIsSentToTheDeviceOnlyWhenItChanges) {
    kov::test::RendererInUse in_use(GetParam());
    Renderer &r = kov::companions::renderer();
    Surface target(kW, kH);
    MeshId mesh = create_mesh();
    fill_square(mesh, {1, 0, 0, 1});
    const long before = r.meshes_sent();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(centre_of_mesh_frame(target, mesh), (Rgba{255, 0, 0, 255}));
    const bool device = GetParam() == RendererKind::gl;
    EXPECT_EQ(r.meshes_sent() - before, device ? 1 : 0);
    fill_square(mesh, {0, 0, 1, 1});
    EXPECT_EQ(centre_of_mesh_frame(target, mesh), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(centre_of_mesh_frame(target, mesh), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(r.meshes_sent() - before, device ? 2 : 0);
    destroy_mesh(mesh);
    EXPECT_EQ(centre_of_mesh_frame(target, mesh), kGrey);
}

// What the device refuses is not drawn, and said: a vertex buffer fails its mesh (until it is
// filled again), a texture its texture, and the multisample buffers turn fsaa off for the frame.
TEST(GlDeviceRefusals, EachRefusedStorageIsFailedWithWhyAndNotDrawn) {
    kov::test::RendererInUse in_use(RendererKind::gl);
    Renderer &r = kov::companions::renderer();
    Surface target(kW, kH);
    MeshId mesh = create_mesh();
    fill_square(mesh, {1, 0, 0, 1});
    // The target made on the device first, by a drawing (a clear alone makes no storage).
    MeshId first = create_mesh();
    fill_square(first, {0, 0, 1, 1});
    centre_of_mesh_frame(target, first);
    destroy_mesh(first);
    r.take_failure();

    r.refuse_storage(1);
    EXPECT_EQ(centre_of_mesh_frame(target, mesh), kGrey);
    std::string why;
    EXPECT_EQ(mesh_state(mesh, &why), MeshState::failed);
    EXPECT_NE(why.find("vertex buffer"), std::string::npos) << why;
    fill_square(mesh, {1, 0, 0, 1});
    EXPECT_EQ(centre_of_mesh_frame(target, mesh), (Rgba{255, 0, 0, 255}));

    r.refuse_storage(1);
    EXPECT_EQ(centre_of_mesh_frame(target, mesh, true), (Rgba{255, 0, 0, 255}));  // drawn without
    why = r.take_failure();
    EXPECT_NE(why.find("fsaa is off"), std::string::npos) << why;
    EXPECT_NE(why.find("refused"), std::string::npos) << why;
    EXPECT_EQ(centre_of_mesh_frame(target, mesh, true), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(r.take_failure(), "");

    TextureId tex = create_texture(2, 2);
    uint8_t texels[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(update_texture(tex, {texels, 2, 2, 8}));
    DrawList list;
    list.begin(kW, kH, kGrey);
    DrawItem item;
    item.texture.id = tex;
    add_rect(list, item, -1, -1, 1, 1, 0, {1, 1, 1, 1});
    r.refuse_storage(1);
    r.draw(target, list);
    EXPECT_EQ(target.view().pixel(kW / 2, kH / 2), kGrey);
    why = r.take_failure();
    EXPECT_NE(why.find("texture of 2x2"), std::string::npos) << why;
    EXPECT_EQ(texture_state(tex), TextureState::failed);
    destroy_texture(tex);

    // The refused size is remembered for the process's renderer; a frame of another size tries
    // multisampling again, so the tests after this one in the same binary get fsaa at kW x kH.
    Surface other(kW + 2, kH);
    DrawList retry;
    retry.begin(kW + 2, kH, kGrey);
    retry.multisample(true);
    DrawItem square;
    square.mesh = mesh;
    retry.add_mesh(square);
    r.draw(other, retry);
    EXPECT_EQ(r.take_failure(), "");
    destroy_mesh(mesh);
}

TEST(MeshTable, OverTheMemoryCapIsFailedWithWhyAndAStaleHandleFindsNothing) {
    const size_t alive = meshes_alive();
    MeshId mesh = create_mesh();
    EXPECT_EQ(mesh_state(mesh), MeshState::valid);
    const uint64_t version = mesh_version(mesh);
    fill_square(mesh, {1, 1, 1, 1});
    EXPECT_NE(mesh_version(mesh), version);
    EXPECT_EQ(mesh_vertices(mesh).size(), 6u);
    kov::set_memory_cap(kov::memory_held() + 1000);
    std::string why;
    EXPECT_TRUE(fill_mesh(mesh, 1000, &why).empty());
    kov::set_memory_cap(0);
    std::string state_why;
    EXPECT_EQ(mesh_state(mesh, &state_why), MeshState::failed);
    EXPECT_NE(why, "");
    EXPECT_EQ(state_why, why);
    EXPECT_TRUE(mesh_vertices(mesh).empty());
    destroy_mesh(mesh);
    MeshId next = create_mesh();
    EXPECT_EQ(next.slot, mesh.slot);
    EXPECT_EQ(mesh_state(mesh), MeshState::none);
    EXPECT_EQ(mesh_state(next), MeshState::valid);
    destroy_mesh(next);
    EXPECT_EQ(meshes_alive(), alive);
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
