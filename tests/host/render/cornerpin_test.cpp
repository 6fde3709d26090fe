// The corner-pin's corners, letterbox, handles and corner drags, and the mouse manipulator's
// turn and wheel, on real pixels through each renderer: a corner-pin drawing a 2 × 2 source
// (red, blue over green, white) into a scene node that draws straight into a 64 × 48 window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/console.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/matrix.hpp"
#include "tests/support/host_fixture.hpp"
#include "tests/support/renderers.hpp"

namespace {

using kov::test::A;
using kov::zel::Matrix;
using kov::zel::PixelView;
using kov::zel::Rgba;

constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255},
    kWhite{255, 255, 255, 255}, kGrey{51, 51, 51, 255}, kBlack{0, 0, 0, 255};
constexpr int kW = 64, kH = 48;

// A matrix's cells, which must be exactly that many.
void set_cells(Matrix *m, std::initializer_list<uint8_t> cells) {
    ASSERT_EQ(m->data().size(), cells.size());
    std::copy(cells.begin(), cells.end(), m->data().begin());
}

void *call(void *x, const char *sel, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr) {
    return zel_object_method_imp(x, gensym(sel), p1, p2, p3, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void *make_lib(const char *cls, void *p1) {
    return zel_object_new_imp(gensym(cls), p1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void set_floats(void *x, const char *attr, std::vector<float> v) {
    object_attr_setfloat_array(x, gensym(attr), long(v.size()), v.data());
}

std::vector<float> floats(void *x, const char *attr, long n) {
    std::vector<float> v(size_t(n), -1.0f);
    zel_attr_getfloat_array(x, gensym(attr), n, v.data());
    return v;
}

class Cornerpin : public kov::test::HostTest,
                  public ::testing::WithParamInterface<kov::companions::RendererKind> {
  protected:
    void *render = nullptr, *node = nullptr, *pin = nullptr, *handle = nullptr, *source = nullptr;
    kov::companions::Window *window = nullptr;
    std::optional<kov::test::RendererInUse> renderer_;

    void SetUp() override {
        HostTest::SetUp();
        renderer_.emplace(GetParam());
        void *window_box = make("zel.window", {A(0), A(0), A(kW), A(kH)});
        ASSERT_NE(window_box, nullptr);
        window = kov::companions::window_of(window_box);
        symbol *context = object_attr_getsym(window_box, _zel_sym_name);
        atom args[2] = {A(context->s_name), A(1)};
        render =
            zel_object_new_imp(gensym("zel_gl_render"), gensym("zel_gl_render"), reinterpret_cast<void *>(2),
                               args, nullptr, nullptr, nullptr, nullptr, nullptr);
        node = make_lib("zel_gl_node", context);
        call(render, "setworldnode", node);
        symbol *world = zel_attr_getsym(node, _zel_sym_name);
        pin = make_lib("zel_gl_cornerpin", world);
        handle = make_lib("zel_gl_handle", world);
        object_attr_setlong(handle, gensym("enable"), 0);
        set_floats(render, "erase_color", {0.2f, 0.2f, 0.2f, 1.0f});

        source = make_lib("zel_matrix", gensym("pin_src"));
        auto *m = dynamic_cast<Matrix *>(kov::from_handle(source, "test"));
        ASSERT_EQ(m->set_rgba(2, 2), KOV_ERR_NONE);
        set_cells(m, {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255});
        atom name = A("pin_src");
        call(pin, "zel_matrix", _zel_sym_zel_matrix, reinterpret_cast<void *>(1), &name);
        object_attr_setlong(pin, gensym("drawcorners"), 0);
        // The geometry cases compare the image texel for texel: nearest, not the default.
        default_filter = object_attr_getsym(pin, gensym("filter"));
        object_attr_setsym(pin, gensym("filter"), gensym("nearest"));
        call(render, "make");
    }
    symbol *default_filter = nullptr;
    void TearDown() override {
        for (void *x : {render, node, pin, handle, source})
            if (x != nullptr) zel_object_free(x);
        renderer_.reset();
        HostTest::TearDown();
    }
    PixelView frame() {
        call(render, "erase");
        call(render, "drawswap");
        return window->front();
    }
    void set_corners(std::vector<float> tl, std::vector<float> tr, std::vector<float> br,
                     std::vector<float> bl) {
        set_floats(pin, "topleft", tl);
        set_floats(pin, "topright", tr);
        set_floats(pin, "bottomright", br);
        set_floats(pin, "bottomleft", bl);
    }
};

TEST_P(Cornerpin, UnplacedCornersAreTheTargetsOwnAndFillIt) {
    EXPECT_EQ(floats(pin, "bottomright", 2), (std::vector<float>{kW, kH}));  // the window's, before a frame
    PixelView f = frame();
    EXPECT_EQ(floats(pin, "topleft", 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(floats(pin, "topright", 2), (std::vector<float>{kW, 0}));
    EXPECT_EQ(floats(pin, "bottomright", 2), (std::vector<float>{kW, kH}));
    EXPECT_EQ(floats(pin, "bottomleft", 2), (std::vector<float>{0, kH}));
    EXPECT_EQ(f.pixel(0, 0), kRed);
    EXPECT_EQ(f.pixel(kW - 1, 0), kBlue);
    EXPECT_EQ(f.pixel(0, kH - 1), kGreen);
    EXPECT_EQ(f.pixel(kW - 1, kH - 1), kWhite);
}

// Corners on whole pixels make a rectangle, drawn with the same whole-number sampling on both
// renderers, cut at the window's edges where they reach past them.
TEST_P(Cornerpin, CornersOnWholePixelsPlaceTheImageExactly) {
    struct Case {
        const char *what;
        std::vector<float> tl, br;
        int left, top, right, bottom;  // the visible part, in window pixels
    };
    for (const Case &c : {Case{"inside", {8, 4}, {40, 36}, 8, 4, 40, 36},
                          Case{"past the top-left", {-16, -8}, {32, 24}, 0, 0, 32, 24},
                          Case{"past the bottom-right", {48, 40}, {80, 56}, 48, 40, 64, 48}}) {
        SCOPED_TRACE(c.what);
        set_corners(c.tl, {c.br[0], c.tl[1]}, c.br, {c.tl[0], c.br[1]});
        PixelView f = frame();
        const int mx = int(c.tl[0] + c.br[0]) / 2, my = int(c.tl[1] + c.br[1]) / 2;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                const Rgba want = !in ? kGrey : y < my ? (x < mx ? kRed : kBlue) : (x < mx ? kGreen : kWhite);
                ASSERT_EQ(f.pixel(x, y), want) << x << "," << y;
            }
    }
}

// filter linear, the default: the 2 × 2 matrix shown over the whole window blends between its
// texels (the middle of the top row is between red and blue), the corners keep their texel's
// colour; nearest shows only the four colours. A filter of another name is refused with one line.
TEST_P(Cornerpin, LinearFilteringBlendsAMatrixShownLarge) {
    EXPECT_EQ(default_filter, gensym("linear"));
    auto four_colours = [](PixelView f) {
        int others = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgba p = f.pixel(x, y);
                others += !(p == kRed || p == kBlue || p == kGreen || p == kWhite);
            }
        return others;
    };
    EXPECT_EQ(four_colours(frame()), 0);
    object_attr_setsym(pin, gensym("filter"), gensym("linear"));
    PixelView f = frame();
    EXPECT_GT(four_colours(f), kW * kH / 2);
    // The pixel right of the middle: its centre half a pixel past the point between the texels.
    const Rgba middle = f.pixel(kW / 2, 0);
    const double blue_share = (kW / 2 + 0.5) / kW * 2 - 0.5;
    EXPECT_NEAR(middle.r, 255 * (1 - blue_share), 1.5);
    EXPECT_NEAR(middle.b, 255 * blue_share, 1.5);
    EXPECT_EQ(f.pixel(0, 0), kRed);
    EXPECT_EQ(f.pixel(kW - 1, kH - 1), kWhite);
    kov::take_console_lines();
    object_attr_setsym(pin, gensym("filter"), gensym("smooth"));
    EXPECT_EQ(object_attr_getsym(pin, gensym("filter")), gensym("linear"));
    EXPECT_EQ(kov::take_console_lines().size(), 1u);
}

TEST_P(Cornerpin, PreserveAspectLetterboxesInsideTheCorners) {
    auto *m = dynamic_cast<Matrix *>(kov::from_handle(source, "test"));
    ASSERT_EQ(m->set_rgba(2, 1), KOV_ERR_NONE);
    set_cells(m, {255, 0, 0, 255, 0, 0, 255, 255});
    object_attr_setlong(pin, gensym("preserve_aspect"), 1);
    set_corners({16, 8}, {48, 8}, {48, 40}, {16, 40});  // 32 × 32: a 2 × 1 image is 32 × 16 in it
    PixelView f = frame();
    EXPECT_EQ(f.pixel(16, 16), kRed);
    EXPECT_EQ(f.pixel(47, 31), kBlue);
    EXPECT_EQ(f.pixel(20, 15), kGrey);  // the bar above
    EXPECT_EQ(f.pixel(20, 32), kGrey);  // the bar below
    EXPECT_EQ(f.pixel(15, 20), kGrey);  // outside the corners
}

// A quad that is no rectangle is mapped perspective-correct: the middle of the source lands
// where the quad's diagonals cross, not halfway down the sides.
TEST_P(Cornerpin, AnyOtherQuadIsMappedPerspectiveCorrect) {
    set_corners({24, 4}, {40, 4}, {62, 44}, {2, 44});  // a trapezoid, narrow at the top
    PixelView f = frame();
    // The diagonals of this trapezoid cross at y = 4 + 40 * 16 / (16 + 60) = 12.4: above it the
    // top row of the source, below it the bottom row, though 12.4 is far above halfway (24).
    EXPECT_EQ(f.pixel(30, 10), kRed);
    EXPECT_EQ(f.pixel(34, 10), kBlue);
    EXPECT_EQ(f.pixel(30, 15), kGreen);
    EXPECT_EQ(f.pixel(34, 15), kWhite);
    EXPECT_EQ(f.pixel(10, 20), kGrey);  // left of the slanted side
    EXPECT_EQ(f.pixel(5, 42), kGreen);
    EXPECT_EQ(f.pixel(32, 2), kGrey);   // above the top
    EXPECT_EQ(f.pixel(32, 46), kGrey);  // below the bottom
}

TEST_P(Cornerpin, DrawcornersMarksEachCornerWithAHandle) {
    object_attr_setlong(pin, gensym("drawcorners"), 1);
    set_corners({20, 10}, {50, 10}, {50, 40}, {20, 40});
    PixelView f = frame();
    for (auto [x, y] : {std::pair{20, 10}, {50, 10}, {50, 40}, {20, 40}}) {
        EXPECT_EQ(f.pixel(x, y), kWhite) << x << "," << y;
        EXPECT_EQ(f.pixel(x - 3, y + 3), kWhite) << x << "," << y;
        EXPECT_EQ(f.pixel(x - 4, y), kBlack) << x << "," << y;  // the ring
        EXPECT_EQ(f.pixel(x, y + 4), kBlack) << x << "," << y;
    }
    EXPECT_EQ(f.pixel(15, 10), kGrey);  // past the ring
    object_attr_setlong(pin, gensym("drawcorners"), 0);
    EXPECT_EQ(frame().pixel(20, 10), kRed);
}

// With enable_mouse a press near a corner takes it and the drag moves it; the other corners
// stay where they were shown. A press far from every corner is not the corner-pin's.
TEST_P(Cornerpin, APressNearACornerDragsIt) {
    frame();
    window->mouse(3, 2, 1);  // near the top-left (0, 0)
    window->mouse(20, 10, 1);
    window->mouse(24, 12, 0);
    EXPECT_EQ(floats(pin, "topleft", 2), (std::vector<float>{24, 12}));
    EXPECT_EQ(floats(pin, "topright", 2), (std::vector<float>{kW, 0}));
    PixelView f = frame();
    EXPECT_EQ(f.pixel(4, 4), kGrey);  // uncovered by the move
    EXPECT_EQ(f.pixel(kW - 1, kH - 1), kWhite);

    window->mouse(40, 30, 1);  // nowhere near a corner
    window->mouse(50, 30, 0);
    EXPECT_EQ(floats(pin, "topleft", 2), (std::vector<float>{24, 12}));

    object_attr_setlong(pin, gensym("enable_mouse"), 0);
    window->mouse(24, 12, 1);
    window->mouse(30, 20, 0);
    EXPECT_EQ(floats(pin, "topleft", 2), (std::vector<float>{24, 12}));

    // resetcorners gives every corner back to the target.
    EXPECT_EQ(object_method_typed(pin, gensym("resetcorners"), 0, nullptr, nullptr), KOV_ERR_NONE);
    EXPECT_EQ(floats(pin, "topleft", 2), (std::vector<float>{0, 0}));
    EXPECT_EQ(frame().pixel(4, 4), kRed);
}

// The manipulator turns the node: a drag from the centre a quarter of the window's height to
// the right turns it 30° about the vertical axis (the arcball of radius 24 carries the centre
// to x = 0.5 on the sphere), so the right side goes away from the viewer and shrinks.
TEST_P(Cornerpin, TheManipulatorTurnsTheSceneWithADrag) {
    object_attr_setlong(handle, gensym("enable"), 1);
    window->mouse(32, 24, 1);
    window->mouse(38, 24, 1);
    window->mouse(44, 24, 0);
    std::vector<float> q = floats(node, "quat", 4);
    const double s = std::sin(M_PI / 12), c = std::cos(M_PI / 12);
    EXPECT_NEAR(q[0], 0, 1e-6);
    EXPECT_NEAR(q[1], s, 1e-6);
    EXPECT_NEAR(q[2], 0, 1e-6);
    EXPECT_NEAR(q[3], c, 1e-6);
    PixelView f = frame();
    EXPECT_EQ(f.pixel(kW - 1, 24), kGrey);  // the far side no longer reaches the edge
    EXPECT_EQ(f.pixel(0, 4), kRed);         // the near side reaches past it
    EXPECT_EQ(f.pixel(0, kH - 5), kGreen);
    EXPECT_EQ(f.pixel(44, 20), kBlue);
    EXPECT_EQ(f.pixel(44, 28), kWhite);

    // A press on a corner the corner-pin takes does not turn the scene.
    window->mouse(1, 1, 1);
    window->mouse(10, 10, 0);
    EXPECT_EQ(floats(node, "quat", 4), q);
}

// The node's turn set as degrees about y is the same turn as the drag above, in every form,
// and shows the same picture; its scale shrinks the picture about the centre.
TEST_P(Cornerpin, TheNodesTurnAndScaleMoveThePicture) {
    set_floats(node, "rotatexyz", {0, 30, 0});
    std::vector<float> q = floats(node, "quat", 4), r = floats(node, "rotate", 4);
    EXPECT_NEAR(q[1], std::sin(M_PI / 12), 1e-6);
    EXPECT_NEAR(q[3], std::cos(M_PI / 12), 1e-6);
    EXPECT_NEAR(r[0], 30, 1e-4);
    EXPECT_NEAR(r[2], 1, 1e-6);
    PixelView f = frame();
    EXPECT_EQ(f.pixel(kW - 1, 24), kGrey);
    EXPECT_EQ(f.pixel(0, 4), kRed);

    set_floats(node, "rotate", {0, 0, 0, 1});
    EXPECT_EQ(floats(node, "rotatexyz", 3), (std::vector<float>{0, 0, 0}));
    set_floats(node, "scale", {0.5f, 0.5f, 1});
    f = frame();
    EXPECT_EQ(f.pixel(15, 24), kGrey);  // the image now spans x 16..48, y 12..36
    EXPECT_EQ(f.pixel(16, 12), kRed);
    EXPECT_EQ(f.pixel(47, 35), kWhite);
    EXPECT_EQ(f.pixel(47, 36), kGrey);
}

// The wheel moves the scene nearer: a corner-pin of half the window grows about the centre.
TEST_P(Cornerpin, TheWheelMovesTheSceneNearer) {
    object_attr_setlong(handle, gensym("enable"), 1);
    set_corners({16, 12}, {48, 12}, {48, 36}, {16, 36});
    EXPECT_EQ(frame().pixel(13, 24), kGrey);
    window->wheel(32, 24, 5);
    std::vector<float> p = floats(node, "position", 3);
    EXPECT_NEAR(p[2], 0.5, 1e-6);
    // Seen from 2.414 half-heights, 0.5 nearer scales by 2.414 / 1.914: the left side moves
    // from x = 16 to 32 - 16 * 1.261 = 11.8.
    PixelView f = frame();
    EXPECT_EQ(f.pixel(13, 24), kGreen);
    EXPECT_EQ(f.pixel(11, 24), kGrey);
    object_attr_setlong(handle, gensym("enable"), 0);
    window->wheel(32, 24, 5);
    EXPECT_NEAR(floats(node, "position", 3)[2], 0.5, 1e-6);
}

// A matrix shown each frame reaches the device by a sub-image update into the same texture
// while its size holds: new pixels every frame, no new storage; a new size makes new storage
// once.
TEST_P(Cornerpin, AMatrixShownEachFrameReusesItsTextureWhileItsSizeHolds) {
    using kov::companions::renderer;
    auto *m = dynamic_cast<Matrix *>(kov::from_handle(source, "test"));
    frame();
    frame();  // the window's two buffers each reach the device once they have been drawn into
    const long made = renderer().storage_made();
    for (uint8_t g : {10, 20, 30}) {
        for (size_t i = 0; i < m->data().size(); i += 4) m->data()[i + 1] = g;
        EXPECT_EQ(frame().pixel(0, 0), (Rgba{255, g, 0, 255}));
        EXPECT_EQ(renderer().storage_made(), made);
    }
    ASSERT_EQ(m->set_rgba(4, 4), KOV_ERR_NONE);
    for (size_t i = 0; i < m->data().size(); i += 4) m->data()[i + 3] = 255;
    EXPECT_EQ(frame().pixel(0, 0), (Rgba{0, 0, 0, 255}));
    const long after = GetParam() == kov::companions::RendererKind::gl ? made + 1 : 0;
    EXPECT_EQ(renderer().storage_made(), after);
    frame();
    EXPECT_EQ(renderer().storage_made(), after);
}

// A matrix's cells are sent to the device again only after something may have written them:
// every way the host or a plug-in writes them shows in the next frame, and an unchanged matrix
// is not sent again. A plug-in given the cells' address may write through it at any time, so
// from then on they are sent every frame.
TEST_P(Cornerpin, AMatrixIsSentAgainOnlyWhenItsCellsMayHaveChanged) {
    using kov::companions::renderer;
    auto *m = dynamic_cast<Matrix *>(kov::from_handle(source, "test"));
    const bool gl = GetParam() == kov::companions::RendererKind::gl;
    struct Case {
        const char *what;
        void (*write)(Matrix *m, void *source, Rgba c);
        bool sent_ever_after;
    };
    const Case cases[] = {
        {"the host's cells", [](Matrix *m, void *, Rgba c) { std::memcpy(m->data().data(), &c, 4); }, false},
        {"the host's pixels", [](Matrix *m, void *, Rgba c) { std::memcpy(m->rgba().at(0, 0), &c, 4); },
         false},
        {"setinfo of the same shape, then the cells",
         [](Matrix *m, void *source, Rgba c) {
             matrix_info info = m->info();
             ASSERT_NE(call(source, "setinfo", &info), nullptr);
             std::memcpy(m->data().data(), &c, 4);
         },
         false},
        {"a plug-in's write through getdata",
         [](Matrix *, void *source, Rgba c) { std::memcpy(call(source, "getdata"), &c, 4); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        frame();
        const long before = renderer().pixels_sent();
        EXPECT_EQ(frame().pixel(0, 0), kRed);
        EXPECT_EQ(renderer().pixels_sent(), before) << "an unchanged matrix is not sent again";
        c.write(m, source, kBlue);
        EXPECT_EQ(frame().pixel(0, 0), kBlue);
        EXPECT_EQ(renderer().pixels_sent(), gl ? before + 1 : 0);
        if (c.sent_ever_after) {
            // The address the plug-in was given, written again without asking for it.
            auto *cells = static_cast<uint8_t *>(call(source, "getdata"));
            frame();
            std::memcpy(cells, &kRed, 4);
            EXPECT_EQ(frame().pixel(0, 0), kRed);
            ASSERT_EQ(m->set_rgba(2, 1), KOV_ERR_NONE);  // new cells: the old address is not theirs
            ASSERT_EQ(m->set_rgba(2, 2), KOV_ERR_NONE);
            set_cells(m, {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255});
        } else {
            std::memcpy(m->data().data(), &kRed, 4);
        }
    }
    frame();
    const long settled = renderer().pixels_sent();
    frame();
    EXPECT_EQ(renderer().pixels_sent(), settled);
}

INSTANTIATE_TEST_SUITE_P(Renderers, Cornerpin, ::testing::ValuesIn(kov::test::kRenderers),
                         kov::test::renderer_name);

// A perspective map is worked out in double precision by the raster and in single precision
// by the shader, so a pixel centre that lands within about 1e-6 of a texel's edge or of the
// quad's may fall on the other side: the two renderers may differ in a few such pixels along
// those edges, and nowhere else. Allowed: 1% of the window (30 pixels). One frame on the raster,
// then the same frame on gl. (Run in this order only: started on gl and then drawn on the raster,
// the process's exit trips LeakSanitizer over Mesa's thread-local storage, a fault outside
// this code.)
class CornerpinOnBoth : public Cornerpin {};

TEST_P(CornerpinOnBoth, PerspectiveQuadsDifferOnlyInAFewEdgePixels) {
    using kov::companions::RendererKind;
    set_corners({24, 4}, {40, 4}, {62, 44}, {2, 44});
    set_floats(node, "quat", {0.1f, 0.2f, 0.05f, 0.97f});
    auto picture = [&] {
        PixelView f = frame();
        std::vector<Rgba> all;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) all.push_back(f.pixel(x, y));
        return all;
    };
    const std::vector<Rgba> mine = picture();
    ASSERT_EQ(kov::companions::use_renderer(RendererKind::gl), "");
    const std::vector<Rgba> theirs = picture();
    int differ = 0, drawn = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        differ += mine[i] != theirs[i];
        drawn += mine[i] != kGrey;
    }
    EXPECT_GT(drawn, kW * kH / 4);  // the comparison is of something drawn
    EXPECT_LE(differ, kW * kH / 100);
}

INSTANTIATE_TEST_SUITE_P(RasterThenGl, CornerpinOnBoth,
                         ::testing::Values(kov::companions::RendererKind::raster), kov::test::renderer_name);

}  // namespace
