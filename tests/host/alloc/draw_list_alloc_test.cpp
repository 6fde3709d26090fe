// Building a frame's draw list allocates nothing once its arrays have reached the frame's
// size: frames 2-100 of a world's two drawing contexts (the corner-pin showing its input in
// the scene node's context, the one showing the node's capture in the window's) make no
// allocation on the thread that builds them, on either renderer; on the raster, drawing them
// allocates nothing either (the OpenGL driver's own allocations are its business).
#include <gtest/gtest.h>
#include <pthread.h>

#include "kov/kov_api.h"
#include "kov/zel_api.h"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/matrix.hpp"
#include "tests/host/alloc/alloc_counter.hpp"
#include "tests/support/renderers.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class DrawListFrames : public WorldTest, public ::testing::WithParamInterface<companions::RendererKind> {
  protected:
    void TearDown() override {
        stop_counting_allocations();
        WorldTest::TearDown();
    }
};

TEST_P(DrawListFrames, FramesTwoToAHundredAllocateNothing) {
    RendererInUse in_use(GetParam());
    trace::set_enabled(false);  // the trace records text; it is a debugging aid, off in a run
    make_world({A("@rect"), A(0), A(0), A(64), A(48)});
    call(render(), "erase");
    call(render(), "drawswap");  // the node's capture made and drawn once
    symbol *scene = object_attr_getsym(input_pin(), gensym("drawto"));
    symbol *window = object_attr_getsym(output_pin(), gensym("drawto"));
    ASSERT_NE(scene, window);
    zel::Surface into_scene(64, 48), into_window(64, 48);
    companions::DrawingLookup scene_lookup, window_lookup;
    companions::View turned;
    turned.rotation = companions::from_axis_angle(20, 0, 1, 0);  // the general path, not an upright image
    auto frame = [&] {
        companions::draw_everything_into(scene, into_scene, zel::Rgba{51, 51, 51, 255}, turned,
                                         &scene_lookup);
        companions::draw_everything_into(window, into_window, zel::Rgba{0, 0, 0, 255}, {}, &window_lookup);
    };
    // The input pin shows a matrix of its own, turned: its texels and handles, not a clear alone.
    void *source = zel_object_new_imp(gensym("zel_matrix"), gensym("alloc_src"), nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
    auto *m = dynamic_cast<zel::Matrix *>(kov::from_handle(source, "test"));
    ASSERT_EQ(m->set_rgba(4, 4), KOV_ERR_NONE);
    std::fill(m->data().begin(), m->data().end(), uint8_t(200));
    atom name = A("alloc_src");
    call(input_pin(), "zel_matrix", _zel_sym_zel_matrix, reinterpret_cast<void *>(1), &name);
    object_attr_setlong(input_pin(), gensym("enable"), 1);
    frame();  // frame 1 grows the list's arrays and makes the device copies
    EXPECT_EQ(into_scene.view().pixel(32, 24), (zel::Rgba{200, 200, 200, 200}));
    render::DrawList list;
    auto build = [&] {
        companions::build_frame(scene, list, 64, 48, zel::Rgba{51, 51, 51, 255}, turned, &scene_lookup);
        companions::build_frame(window, list, 64, 48, zel::Rgba{0, 0, 0, 255}, {}, &window_lookup);
    };
    build();
    count_allocations_on_this_thread();
    for (int i = 2; i <= 100; ++i) build();
    stop_counting_allocations();
    EXPECT_EQ(allocations_counted(), 0u) << "building";
    if (GetParam() == companions::RendererKind::raster) {
        count_allocations_on_this_thread();
        for (int i = 2; i <= 100; ++i) frame();
        stop_counting_allocations();
        EXPECT_EQ(allocations_counted(), 0u) << "building and drawing";
    }
    zel_object_free(source);
    // The counter sees this thread's allocations: the zero above is not a counter that is off.
    count_allocations_on_this_thread();
    void *volatile p = std::malloc(64);
    std::free(p);
    stop_counting_allocations();
    EXPECT_EQ(allocations_counted(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Renderers, DrawListFrames, ::testing::ValuesIn(kRenderers), renderer_name);

}  // namespace
}  // namespace kov::test
