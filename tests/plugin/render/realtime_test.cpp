// The frame clock in real time: the scheduler thread ticks while the main thread changes
// the rate and finally frees the box with a tick armed and a frame queued. Every wait is for
// a condition, with a generous limit, so that a loaded machine only makes the tests slower.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kovhost/api/timing.hpp"
#include "plugin/world/world_object.h"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// The record behind the box: the waits below are on this world's own clock and queue
// element, which nothing but the record names.
world_object *record(void *w) {
    return static_cast<world_object *>(w);
}

class RealtimeFrames : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        sched::set_mode(sched::Mode::real_time);
    }
    void TearDown() override {
        WorldTest::TearDown();
        sched::set_mode(sched::Mode::virtual_time);
    }

    // Polls done (sleeping in between, the queues left alone) until it holds or patience runs out.
    static bool wait_for(const std::function<bool()> &done) {
        const auto give_up = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Returns once every clock callback under way when it was called has returned: the
    // scheduler thread runs callbacks one at a time, so a clock of our own firing proves it.
    static bool clock_barrier() {
        std::atomic<bool> fired{false};
        sched::Clock *b = sched::clock_create(nullptr, [&fired] { fired = true; });
        sched::clock_arm(b, 0);
        const bool ok = wait_for([&fired] { return fired.load(); });
        sched::clock_destroy(b);
        return ok;
    }
};

TEST_F(RealtimeFrames, FreedWhileTheClockRunsAndAFrameIsQueued) {
    // A small window keeps each frame cheap, also under the sanitizers.
    void *w = make_world({A("@rect"), A(0), A(0), A(16), A(16)});
    OutletClock frames(w, 1);
    set_attr(w, "fps", {A(200)});
    set_attr(w, "enable", {A(1)});
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (frames.times.size() < 4 && std::chrono::steady_clock::now() < give_up) sched::run_for(10);
    ASSERT_GE(frames.times.size(), 4u);

    // Rate changes land while the scheduler thread reads the period.
    for (int fps : {100, 400, 200}) {
        set_attr(w, "fps", {A(fps)});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Nobody services the low queue now, so the next tick leaves a frame waiting.
    sched::Qelem *q = qelem_behind(record(w)->qelem);
    ASSERT_TRUE(wait_for([q] { return sched::qelem_pending(q); }));

    const size_t before = frames.times.size();
    free_box(w);
    sched::run_for(20);
    EXPECT_EQ(frames.times.size(), before);
    EXPECT_EQ(sched::pending_count(), 0u);
}

// enable goes to 0 on low; the scheduling that would cancel the clock is deferred to main,
// which is busy, so only the tick itself can stop the loop: the tick that finds enable 0
// queues no frame and does not re-arm.
TEST_F(RealtimeFrames, ATickFindingEnableOffBeforeTheClockIsCancelledStopsTheLoop) {
    void *w = make_world({A("@rect"), A(0), A(0), A(16), A(16)});
    set_attr(w, "fps", {A(500)});
    set_attr(w, "enable", {A(1)});
    sched::run_for(20);
    sched::Clock *c = clock_behind(record(w)->clock);
    ASSERT_NE(c, nullptr);

    const size_t schedules = traced("~ w defer runs").size();
    bool stopped = false;
    std::vector<std::string> events;
    sched::post_low(nullptr, [&] {
        set_attr(w, "enable", {A(0)});
        // A tick under way now may still re-arm; every tick that starts after it reads 0.
        // So: let it return, let the tick it may have armed come, let that one return.
        stopped = clock_barrier() && wait_for([c] { return !sched::clock_due_ms(c); }) && clock_barrier();
        for (const std::string &l : traced("~ w "))
            if (l.rfind("~ w clock", 0) == 0 || l.rfind("~ w qelem", 0) == 0) events.push_back(l);
        EXPECT_EQ(traced("~ w defer runs").size(), schedules);  // the clock was not cancelled
    });
    sched::run_idle();
    ASSERT_TRUE(stopped);
    // The last tick neither queued a frame nor re-armed.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "~ w clock fires");
    EXPECT_EQ(traced("~ w clock unset").size(), 1u);  // the deferred scheduling, later

    const uint64_t fired = sched::clock_stats(c).fired;
    sched::run_for(20);
    EXPECT_EQ(sched::clock_stats(c).fired, fired);
}

}  // namespace
}  // namespace kov::test
