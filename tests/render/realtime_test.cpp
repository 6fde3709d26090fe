// The frame clock in real time: the scheduler thread ticks while the main thread changes
// the rate and finally frees the box with a tick armed and a frame queued.
#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace kov::test
