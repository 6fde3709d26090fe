// A world's clock allocates nothing in real time, on whichever thread fires it: arming the
// clock, posting its frame, recording the statistics the run will print.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "kovhost/api/timing.hpp"
#include "plugin/world/world_object.h"
#include "tests/host/alloc/alloc_counter.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class RealtimeClockThread : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        // As under --stats: each clock keeps a ring of samples, which 10,000 ticks wrap.
        sched::set_clock_samples_kept(sched::clock_stats_kept);
        sched::set_mode(sched::Mode::real_time);
        trace::set_enabled(false);  // the trace records text; it is a debugging aid, off in a run
    }
    void TearDown() override {
        stop_counting_allocations();
        sched::set_mode(sched::Mode::virtual_time);
        sched::set_clock_samples_kept(0);
        WorldTest::TearDown();
    }
};

TEST_F(RealtimeClockThread, AllocatesNothingOverTenThousandTicks) {
    void *w = make_world({A("@rect"), A(0), A(0), A(16), A(16)});
    set_attr(w, "fps", {A(1000)});
    sched::Clock *clock = clock_behind(static_cast<world_object *>(w)->clock);
    ASSERT_NE(clock, nullptr);

    // A probe clock shows that the counter sees an allocation made in a clock callback.
    std::atomic<int> probe_runs{0};
    sched::Clock *probe = sched::clock_create(nullptr, [&] {
        if (probe_runs++ == 1) {
            void *volatile p = std::malloc(64);
            std::free(p);
        }
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto fire_probe = [&](int runs) {
        sched::clock_arm(probe, 0);
        while (probe_runs < runs && std::chrono::steady_clock::now() < give_up) sched::run_for(1);
        return probe_runs == runs;
    };
    ASSERT_TRUE(fire_probe(1));
    count_allocations_in_clock_context();
    ASSERT_TRUE(fire_probe(2));
    stop_counting_allocations();
    sched::clock_destroy(probe);
    ASSERT_GE(allocations_counted(), 1u) << "the counter missed an allocation in a clock callback";

    set_attr(w, "enable", {A(1)});
    sched::run_for(20);  // the first ticks are under way
    const uint64_t first = sched::clock_stats(clock).fired;
    ASSERT_GT(first, 0u);
    count_allocations_in_clock_context();
    uint64_t fired = first;
    while (fired < first + 10000 && std::chrono::steady_clock::now() < give_up) {
        sched::run_for(20);
        fired = sched::clock_stats(clock).fired;
    }
    stop_counting_allocations();
    ASSERT_GE(fired, first + 10000) << "the clock fell behind";
    EXPECT_EQ(allocations_counted(), 0u) << "over " << fired - first << " ticks";
    set_attr(w, "enable", {A(0)});
    free_box(w);
}

}  // namespace
}  // namespace kov::test
