// Bodies and worlds freed at the worst moments, in one process (run under the address
// sanitizer): while a step is telling the patch where bodies are, or what they touched.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "kovhost/api/outlets.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::test {
namespace {

using physics::PhysWorld;

class Lifetime : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        allow_console();  // the stopped bodies' lines; what matters here is what is read
        world = make("zel.phys.world", {A("p")});
        probe = add_outlet_probe([this](HostObject &box, int, symbol *sel, std::span<const atom>) {
            ++said[box.trace_name() + " " + sel->s_name];
            if (on_message) on_message(box, sel);
        });
    }
    void TearDown() override {
        remove_outlet_probe(probe);
        HostTest::TearDown();
    }
    void *body(const char *name, Atoms more = {}) {
        Atoms args = {A("@worldname"), A("p"), A("@name"), A(name), A("@report"), A(1)};
        args.insert(args.end(), more.begin(), more.end());
        return make("zel.phys.rigidbody", args, name);
    }
    // Steps the world named p for frames frames of 1/60 s, while it exists.
    void step(int frames) {
        for (int i = 0; i < frames; ++i)
            if (PhysWorld *w = physics::phys_world_named(gensym("p"))) w->step(1.0 / 60.0);
    }

    void *world = nullptr;
    int probe = 0;
    std::map<std::string, int> said;
    std::function<void(HostObject &, symbol *)> on_message;
};

TEST_F(Lifetime, ABodyFreedWhileTheWorldReportsIsSkippedFromThenOn) {
    void *a = body("a");
    void *b = body("b");
    void *c = body("c");
    on_message = [&](HostObject &box, symbol *) {
        if (box.trace_name() == "a" && b != nullptr) {
            free_box(std::exchange(b, nullptr));
            free_box(std::exchange(c, nullptr));
        }
    };
    step(3);
    EXPECT_EQ(said["a position"], 3);
    EXPECT_EQ(said["b position"], 0);  // freed by a's first report, before its own turn
    EXPECT_EQ(said["c position"], 0);
    free_box(a);
}

TEST_F(Lifetime, AWorldFreedByABodysReportStopsThatStep) {
    void *a = body("a");
    void *b = body("b");
    on_message = [&](HostObject &box, symbol *sel) {
        if (box.trace_name() == "a" && sel == gensym("quat") && world != nullptr)
            free_box(std::exchange(world, nullptr));
    };
    step(2);
    EXPECT_EQ(said["a quat"], 1);
    EXPECT_EQ(said["b position"], 0);
    EXPECT_EQ(physics::phys_world_named(gensym("p")), nullptr);
    // The bodies outlive it and join the next world of that name.
    on_message = nullptr;
    world = make("zel.phys.world", {A("p")});
    step(1);
    EXPECT_EQ(said["b position"], 1);
    free_box(a);
    free_box(world);  // before the last body: it is told, and leaves
    free_box(b);
}

TEST_F(Lifetime, ABodyFreedByTheContactItIsToldOfIsNotToldAgain) {
    void *floor = body("floor", {A("@shape"), A("plane"), A("@report"), A(0)});
    void *rock =
        body("rock", {A("@shape"), A("sphere"), A("@position"), A(0), A(0.55), A(0), A("@report"), A(0)});
    on_message = [&](HostObject &box, symbol *sel) {
        if (sel == gensym("collision") && box.trace_name() == "rock" && floor != nullptr)
            free_box(std::exchange(floor, nullptr));
    };
    step(30);
    EXPECT_EQ(said["rock collision"], 1);
    EXPECT_EQ(said["floor collision"], 0);
    free_box(rock);
}

TEST_F(Lifetime, JointsLetGoOfBodiesAndWorldsThatGo) {
    void *a = body("a");
    void *b = body("b", {A("@position"), A(2), A(0), A(0)});
    void *j = make("zel.phys.joint", {A("@body1"), A("a"), A("@body2"), A("b"), A("@kind"), A("hinge")}, "j");
    void *k = make("zel.phys.joint",
                   {A("@body1"), A("b"), A("@kind"), A("point"), A("@break_impulse"), A(1e-6)}, "k");
    // The joint that breaks frees the other joint and the body it ties, from its own message.
    on_message = [&](HostObject &box, symbol *sel) {
        if (box.trace_name() == "k" && sel == gensym("broken")) {
            free_box(std::exchange(j, nullptr));
            free_box(std::exchange(b, nullptr));
        }
    };
    step(5);
    EXPECT_EQ(said["k broken"], 1);
    on_message = nullptr;
    free_box(k);
    b = body("b", {A("@position"), A(2), A(0), A(0)});
    j = make("zel.phys.joint", {A("@body1"), A("a"), A("@body2"), A("b")}, "j");
    free_box(a);  // the joint's first body goes: the constraint goes first
    step(2);
    free_box(world);  // with a joint still naming a body in it
    world = make("zel.phys.world", {A("p")});
    step(2);
    free_box(b);
    free_box(j);
}

TEST_F(Lifetime, WorldsAndBodiesFreedInEitherOrder) {
    for (bool world_first : {true, false}) {
        void *a = body("a");
        step(2);
        if (world_first) {
            free_box(world);
            free_box(a);
        } else {
            free_box(a);
            free_box(world);
        }
        world = make("zel.phys.world", {A("p")});
    }
    step(1);
}

}  // namespace
}  // namespace kov::test
