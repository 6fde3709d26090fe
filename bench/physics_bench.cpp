// 1,000 boxes falling onto a plane for 10 s at 60 steps a second: the physics world's step
// (Bullet's step, then what the bodies report and the contacts that began) against the same
// scene stepped by direct Bullet calls, the two scenes stepped in alternating batches so they
// go through the same falling, landing and resting.
#include <memory>
#include <string>
#include <vector>

#include "bench/bullet_boxes.hpp"
#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/physics/phys_world.hpp"

namespace kov::bench {
namespace {

constexpr float kHalf = 0.5f;

// Where box i of n starts: a grid ten wide and ten deep, in layers 1.5 apart.
btVector3 box_place(long i) {
    return {float(i % 10) * 1.5f - 7, 1 + float(i / 100) * 1.5f, float((i / 10) % 10) * 1.5f - 7};
}

// The same scene in kovhost: a physics world box and a body box for each body, not drawn.
class HostScene {
  public:
    explicit HostScene(long boxes) {
        std::vector<atom> world_args = {sym("bench_p")};
        boxes_.push_back(make_box("zel.phys.world", world_args));
        world_ = physics::phys_world_named(gensym("bench_p"));
        atom v = {};
        atom_setlong(&v, 5);
        object_attr_setvalueof(boxes_.back(), gensym("maxsubsteps"), 1, &v);
        std::vector<atom> ground = {sym("@worldname"), sym("bench_p"), sym("@shape"),
                                    sym("plane"),      sym("@draw"),   num(0)};
        boxes_.push_back(make_box("zel.phys.rigidbody", ground));
        for (long i = 0; i < boxes; ++i) {
            const btVector3 p = box_place(i);
            std::vector<atom> args = {sym("@worldname"), sym("bench_p"), sym("@draw"), num(0),
                                      sym("@position"),  num(p.x()),     num(p.y()),   num(p.z()),
                                      sym("@size"),      num(kHalf),     num(kHalf),   num(kHalf)};
            boxes_.push_back(make_box("zel.phys.rigidbody", args));
        }
    }
    ~HostScene() {
        // The bodies first, then the world they are in.
        for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it) destroy_object(*it, "bench");
    }
    void step() { world_->step(1.0 / 60.0); }

  private:
    std::vector<void *> boxes_;
    physics::PhysWorld *world_ = nullptr;
};

void PhysicsStep(benchmark::State &state) {
    start_host();
    const long boxes = smoke_cap(state.range(0), 20);
    BulletBoxes direct(boxes, kHalf, box_place);
    HostScene host(boxes);
    // Ten iterations of 60 steps each: ten seconds of both scenes, step by step together, after
    // against_floor's two seconds of warm-up (the falling; the landing and the rest are timed).
    against_floor(
        state, smoke() ? 2 : 60, [&] { host.step(); }, [&] { direct.step(); });
}
BENCHMARK(PhysicsStep)->Arg(1000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kov::bench
