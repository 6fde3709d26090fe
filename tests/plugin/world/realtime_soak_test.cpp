// The real-time soak: four worlds drawing in real time while another thread toggles their
// enable and one of them is freed and made again every second. No context violation, and no
// frame lost: every post of a world's queue element ran or was folded into a pending one.
// KOV_REALTIME_SOAK_SECONDS sets the length (2 by default; 60 for the long run under
// ThreadSanitizer).
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "kovhost/api/object_state.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class WorldRealtimeSoak : public WorldTest {
  protected:
    void TearDown() override {
        sched::set_mode(sched::Mode::virtual_time);
        WorldTest::TearDown();
    }
};

// Posts, runs and folded posts of every live queue element, and how many are still pending.
sched::QelemStats qelem_totals(int *pending, int *elements) {
    sched::QelemStats total;
    *pending = *elements = 0;
    for (HostObject *o : live_objects())
        if (sched::Qelem *q = qelem_behind(o->handle())) {
            sched::QelemStats s = sched::qelem_stats(q);
            total.posts += s.posts;
            total.runs += s.runs;
            total.coalesced += s.coalesced;
            *pending += sched::qelem_pending(q) ? 1 : 0;
            ++*elements;
        }
    return total;
}

TEST_F(WorldRealtimeSoak, FourWorldsToggledFromAnotherThreadWhileOneIsRemadeEverySecond) {
    const char *env = std::getenv("KOV_REALTIME_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 2;
    trace::set_enabled(false);
    sched::set_mode(sched::Mode::real_time);
    const Atoms args = {A("@enable"), A(1), A("@rect"), A(0), A(0), A(160), A(120)};
    void *worlds[4];
    for (void *&w : worlds) {
        w = make("zel.world", args);
        ASSERT_NE(w, nullptr);
    }

    // Worlds 1 to 3 only: world 0 is freed and made again on the main thread meanwhile.
    std::atomic<bool> stop{false};
    std::atomic<long> toggles{0};
    std::thread foreign([&] {
        std::mt19937 rng(7);
        symbol *enable = gensym("enable");
        while (!stop.load()) {
            object_attr_setlong(worlds[1 + rng() % 3], enable, static_cast<atom_long>(rng() % 2));
            ++toggles;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int s = 0; s < seconds; ++s) {
        sched::run_for(1000.0);
        free_box(worlds[0]);
        worlds[0] = make("zel.world", args);
        ASSERT_NE(worlds[0], nullptr);
    }
    stop.store(true);
    foreign.join();
    for (void *w : worlds) object_attr_setlong(w, gensym("enable"), 0);
    idle();

    int pending = 0, elements = 0;
    sched::QelemStats t = qelem_totals(&pending, &elements);
    EXPECT_EQ(elements, 4);
    EXPECT_GT(toggles.load(), 0);
    EXPECT_GT(t.runs, 0u) << "frames were drawn";
    EXPECT_EQ(t.posts, t.runs + t.coalesced + static_cast<std::uint64_t>(pending)) << "a frame was lost";
}

}  // namespace
}  // namespace kov::test
