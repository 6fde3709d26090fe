// The frame clock in real time: the scheduler thread ticks while the main thread changes
// the rate and finally frees the box with a tick armed and a frame queued.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kovhost/api/timing.hpp"
#include "tests/render/world_fixture.hpp"

namespace kov::test {
namespace {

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
};

TEST_F(RealtimeFrames, FreedWhileTheClockRunsAndAFrameIsQueued) {
    // A small window keeps each frame cheap, also under the sanitizers.
    void *w = make_world({A("@rect"), A(0), A(0), A(16), A(16)});
    OutletClock frames(w, 1);
    set(w, "fps", {A(200)});
    set(w, "enable", {A(1)});
    sched::run_for(60);
    EXPECT_GT(frames.times.size(), 3u);

    // Rate changes land while the scheduler thread reads the period.
    for (int fps : {100, 400, 200}) {
        set(w, "fps", {A(fps)});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Nobody services the low queue now, so the ticks leave a frame waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sched::qelem_pending(qelem_behind(rec(w)->qelem)));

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
    set(w, "fps", {A(500)});
    set(w, "enable", {A(1)});
    sched::run_for(20);
    sched::Clock *c = clock_behind(rec(w)->clock);
    ASSERT_NE(c, nullptr);

    bool stopped = false;
    std::vector<std::string> after_off;
    sched::post_low(nullptr, [&] {
        set(w, "enable", {A(0)});
        trace::clear();
        // Stopped: not armed, and no tick over several periods.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stopped && std::chrono::steady_clock::now() < give_up) {
            const uint64_t fired = sched::clock_stats(c).fired;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stopped = !sched::clock_due_ms(c) && sched::clock_stats(c).fired == fired;
        }
        after_off = lines_starting("~ w ");
        EXPECT_TRUE(lines_starting("~ w defer runs").empty());  // the clock was not cancelled
    });
    sched::run_idle();
    ASSERT_TRUE(stopped);
    // A tick under way when enable changed may still have queued a frame; the last one did nothing.
    ASSERT_FALSE(after_off.empty());
    EXPECT_EQ(after_off.back(), "~ w clock fires");
    EXPECT_EQ(lines_starting("~ w clock unset").size(), 1u);  // the deferred scheduling, later

    const uint64_t fired = sched::clock_stats(c).fired;
    sched::run_for(20);
    EXPECT_EQ(sched::clock_stats(c).fired, fired);
}

}  // namespace
}  // namespace kov::test
