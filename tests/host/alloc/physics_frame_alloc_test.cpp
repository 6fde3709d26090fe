// A frame of drawn bodies allocates nothing once they have come to rest: the physics world's
// step (Bullet's, what the bodies report, the contacts that began) and the draw list of the
// context the bodies draw into, frames 2-100 after the landing, on the thread that runs them.
#include <gtest/gtest.h>

#include "kov/kov_api.h"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/host/alloc/alloc_counter.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::test {
namespace {

class PhysicsFrames : public HostTest {
  protected:
    void TearDown() override {
        stop_counting_allocations();
        HostTest::TearDown();
    }
};

TEST_F(PhysicsFrames, DrawnBodiesAtRestAllocateNothingFromFrameToFrame) {
    trace::set_enabled(false);  // the trace records text; it is a debugging aid, off in a run
    void *world = make("zel.phys.world", {A("p")});
    object_attr_setsym(world, gensym("drawto"), gensym("alloc_scene"));
    make("zel.phys.rigidbody", {A("@worldname"), A("p"), A("@shape"), A("plane")}, "ground");
    // Boxes and balls a little apart, dropped from just above the ground: each drawn body
    // moves its shape every frame.
    for (int i = 0; i < 6; ++i)
        make("zel.phys.rigidbody",
             {A("@worldname"), A("p"), A("@shape"), A(i % 2 == 0 ? "box" : "sphere"), A("@position"),
              A(double(i) * 1.5), A(0.7), A(0.0)},
             "b" + std::to_string(i));
    auto *p = physics::phys_world_named(gensym("p"));
    ASSERT_NE(p, nullptr);
    render::DrawList list;
    companions::DrawingLookup lookup;
    auto frame = [&] {
        p->step(1.0 / 60.0);
        companions::build_frame(gensym("alloc_scene"), list, 64, 48, zel::Rgba{0, 0, 0, 255}, {}, &lookup);
    };
    for (int i = 0; i < 120; ++i) frame();  // landed and at rest, the list at its size
    ASSERT_EQ(list.items().size(), 7u);     // every body drawn
    count_allocations_on_this_thread();
    for (int i = 2; i <= 100; ++i) frame();
    stop_counting_allocations();
    EXPECT_EQ(allocations_counted(), 0u);
}

}  // namespace
}  // namespace kov::test
