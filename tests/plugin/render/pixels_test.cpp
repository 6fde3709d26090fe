// End to end on real pixels: a matrix sent to the inlet is drawn by the scene, captured,
// and comes back out of the left outlet as a matrix, in both matrix modes, on both renderers.
#include <string>
#include <vector>

#include "kovhost/library/matrix.hpp"
#include "tests/support/renderers.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class Pixels : public WorldTest, public ::testing::WithParamInterface<companions::RendererKind> {};

TEST_P(Pixels, AMatrixInComesBackLetterboxedOnTheNodesEraseColour) {
    RendererInUse renderer(GetParam());
    const zel::Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    for (int async : {1, 0}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        zel::Matrix src(gensym("pixels_in"));
        ASSERT_EQ(src.set_rgba(320, 120), KOV_ERR_NONE);
        zel::PixelView in = src.rgba();
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                uint8_t *p = in.at(x, y);
                p[0] = red.r, p[1] = red.g, p[2] = red.b, p[3] = red.a;
            }

        void *w = make_world({A("@erase_color"), A(0.0), A(0.0), A(1.0), A(1.0), A("@output_matrix"), A(1),
                              A("@matrix_mode_async"), A(async)});
        OutletRecorder out(w);
        send(w, "zel_matrix", {A("pixels_in")});
        send(w, "bang");
        idle();
        // The read-back hands a frame over at the next one.
        if (async) {
            send(w, "bang");
            idle();
        }

        ASSERT_EQ(out.messages().size(), async ? 3u : 2u);
        const std::string sent = out.messages().back().text;
        ASSERT_EQ(sent.rfind("zel_matrix ", 0), 0u) << sent;
        zel::Matrix *m = zel::find_matrix(gensym(sent.substr(11).c_str()));
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->is_rgba());
        EXPECT_EQ(m->info().dim[0], 640);
        EXPECT_EQ(m->info().dim[1], 480);
        zel::PixelView got = m->rgba();
        // 320 x 120 fills the width of 640 x 480: 240 rows high, centred.
        EXPECT_EQ(got.pixel(320, 240), red);
        EXPECT_EQ(got.pixel(0, 121), red);
        EXPECT_EQ(got.pixel(639, 358), red);
        EXPECT_EQ(got.pixel(320, 10), blue);
        EXPECT_EQ(got.pixel(0, 118), blue);
        EXPECT_EQ(got.pixel(639, 361), blue);
        EXPECT_EQ(got.pixel(320, 479), blue);
        free_box(w);
    }
}

// What a fresh world reports as its erase colour is what its first frame shows, in the
// renderer and node as much as in the world itself.
TEST_P(Pixels, AFreshWorldsFrameShowsTheEraseColourItReports) {
    RendererInUse renderer(GetParam());
    void *w = make_world({A("@output_matrix"), A(1), A("@matrix_mode_async"), A(0)});
    // The world keeps float32 values, the companions doubles: compared as float32.
    auto colour = [](void *obj) {
        float c[4] = {-1, -1, -1, -1};
        zel_attr_getfloat_array(obj, gensym("erase_color"), 4, c);
        return std::vector<float>(c, c + 4);
    };
    const std::vector<float> reported = colour(w);
    EXPECT_EQ(reported, (std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(colour(render()), reported);
    EXPECT_EQ(colour(node()), reported);

    OutletRecorder out(w);
    send(w, "bang");
    idle();
    ASSERT_EQ(out.messages().size(), 2u);
    const std::string sent = out.messages()[1].text;
    ASSERT_EQ(sent.rfind("zel_matrix ", 0), 0u) << sent;
    zel::Matrix *m = zel::find_matrix(gensym(sent.substr(11).c_str()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rgba().pixel(320, 240), (zel::Rgba{51, 51, 51, 255}));
    free_box(w);
}

INSTANTIATE_TEST_SUITE_P(Renderers, Pixels, ::testing::ValuesIn(kRenderers), renderer_name);

}  // namespace
}  // namespace kov::test
