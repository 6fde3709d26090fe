// The scheduler in real time: a scheduler thread fires the clocks, the main thread services
// the queues. Timing bounds are loose on purpose; the exact claims are about deadlines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kovhost/sched/sched.hpp"

namespace kov::sched {
namespace {

using namespace std::chrono_literals;

class SchedRealtime : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        set_mode(Mode::real_time);
    }
    void TearDown() override {
        set_mode(Mode::virtual_time);
        reset();
    }
    // Services the queues until done() holds, for at most five seconds.
    template <class F>
    static bool run_until(F done) {
        auto give_up = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            run_for(2);
        }
        return true;
    }
};

TEST_F(SchedRealtime, ClockReArmedFromItsCallbackKeepsItsRate) {
    constexpr double period = 5;
    std::atomic<bool> stop{false};
    std::atomic<bool> wrong_place{false};
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        if (current_context() != Context::clock || on_main_thread()) wrong_place = true;
        // Work that takes a good part of the period: a re-arm counting from when the callback
        // ran instead of when it was due would slow the clock to one tick per 7 ms or more.
        std::this_thread::sleep_for(2ms);
        if (!stop) clock_arm(c, period);
    });
    double start = now_ms();
    clock_arm(c, period);
    run_for(300);
    stop = true;
    run_for(3 * period);  // lets a pending firing finish without re-arming
    ClockStats st = clock_stats(c);
    clock_destroy(c);

    EXPECT_FALSE(wrong_place);
    EXPECT_GE(st.fired, 48u);
    EXPECT_LE(st.fired, 75u);
    ASSERT_EQ(st.deadline_ms.size(), st.fired);
    EXPECT_GE(st.deadline_ms[0], start + period);
    EXPECT_LT(st.deadline_ms[0], start + period + 5);
    // Each deadline is the previous one plus the period, exactly: no drift accumulates.
    double expected = st.deadline_ms[0];
    for (std::size_t n = 1; n < st.deadline_ms.size(); ++n) {
        expected += period;
        ASSERT_EQ(st.deadline_ms[n], expected) << "firing " << n;
    }
    double mean = st.lateness_sum_ms / static_cast<double>(st.fired);
    EXPECT_LT(mean, 10.0);
    EXPECT_GE(*std::min_element(st.lateness_ms.begin(), st.lateness_ms.end()), 0.0);
}

TEST_F(SchedRealtime, DestroyWaitsForARunningCallback) {
    std::atomic<bool> started{false}, finished{false};
    Clock *c = clock_create(nullptr, [&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    clock_arm(c, 0);
    while (!started) std::this_thread::sleep_for(1ms);
    clock_destroy(c);
    EXPECT_TRUE(finished);
}

TEST_F(SchedRealtime, ForgetCoversWorkPostedByACallbackUnderWay) {
    int owner = 0;
    std::atomic<bool> started{false}, ran{false};
    Clock *c = clock_create(&owner, [&] {
        started = true;
        std::this_thread::sleep_for(30ms);
        post_low(&owner, [&] { ran = true; });
        clock_arm(c, 0);
    });
    clock_arm(c, 0);
    while (!started) std::this_thread::sleep_for(1ms);
    forget(&owner);  // the owner is being freed while its tick is still running
    run_for(40);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock_due_ms(c), std::nullopt);
    clock_destroy(c);
}

TEST_F(SchedRealtime, DestroyFromItsOwnCallbackDoesNotDeadlock) {
    std::atomic<int> fired{0};
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        clock_arm(c, 1);
        clock_destroy(c);
        ++fired;
    });
    clock_arm(c, 1);
    ASSERT_TRUE(run_until([&] { return fired == 1; }));
    run_for(20);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(pending_count(), 0u);
}

TEST_F(SchedRealtime, PostsFromOtherThreadsAreServicedByMain) {
    constexpr int threads = 4, each = 200;
    const std::thread::id main_id = std::this_thread::get_id();
    std::atomic<int> main_runs{0}, low_runs{0}, misplaced{0};
    std::atomic<int> qelem_runs{0};
    Qelem *q = qelem_create(nullptr, [&] {
        if (current_context() != Context::low) ++misplaced;
        ++qelem_runs;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&] {
            if (current_context() != Context::other) ++misplaced;
            for (int i = 0; i < each; ++i) {
                post_main(nullptr, [&] {
                    if (std::this_thread::get_id() != main_id || current_context() != Context::main)
                        ++misplaced;
                    ++main_runs;
                });
                post_low(nullptr, [&] {
                    if (std::this_thread::get_id() != main_id || current_context() != Context::low)
                        ++misplaced;
                    ++low_runs;
                });
                qelem_post(q);
            }
        });
    }
    bool all = run_until([&] { return main_runs == threads * each && low_runs == threads * each; });
    for (std::thread &t : posters) t.join();
    run_idle();
    EXPECT_TRUE(all);
    EXPECT_EQ(misplaced, 0);
    QelemStats st = qelem_stats(q);
    EXPECT_EQ(st.posts, static_cast<std::uint64_t>(threads * each));
    EXPECT_EQ(st.runs + st.coalesced, st.posts);  // each post either ran or joined a pending run
    EXPECT_EQ(st.runs, static_cast<std::uint64_t>(qelem_runs));
    qelem_destroy(q);
}

TEST_F(SchedRealtime, ClockWorkReachesTheLowQueueOnMain) {
    std::atomic<int> drawn{0};
    std::atomic<bool> misplaced{false};
    Qelem *q = qelem_create(nullptr, [&] {
        if (!on_main_thread() || current_context() != Context::low) misplaced = true;
        ++drawn;
    });
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        qelem_post(q);
        if (drawn < 5) clock_arm(c, 2);
    });
    clock_arm(c, 0);
    EXPECT_TRUE(run_until([&] { return drawn >= 5; }));
    clock_destroy(c);
    qelem_destroy(q);
    EXPECT_FALSE(misplaced);
}

TEST_F(SchedRealtime, RunsEndWhileAClockKeepsTheQueueFull) {
    // Each frame takes longer than the clock's period, so the low queue is never empty.
    std::atomic<int> frames{0};
    Qelem *q = qelem_create(nullptr, [&] {
        std::this_thread::sleep_for(4ms);
        ++frames;
    });
    std::atomic<bool> stop{false};
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        qelem_post(q);
        if (!stop) clock_arm(c, 1);
    });
    clock_arm(c, 0);
    // Stops the clock after two seconds, so that a run that waits for an empty queue ends too.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !stop; ++i) std::this_thread::sleep_for(10ms);
        stop = true;
    });
    auto elapsed_ms = [](auto f) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    double ran_for = elapsed_ms([] { run_for(50); });
    int after_run_for = frames;
    double idled = elapsed_ms([] { run_idle(); });
    stop = true;
    watchdog.join();
    clock_destroy(c);
    qelem_destroy(q);
    EXPECT_GE(ran_for, 50);
    EXPECT_LT(ran_for, 1000);
    EXPECT_LT(idled, 1000);
    EXPECT_GE(after_run_for, 5);
}

TEST_F(SchedRealtime, SwitchingModesKeepsTheRemainingDelay) {
    set_mode(Mode::virtual_time);
    run_for(1000);
    std::atomic<bool> fired{false};
    Clock *c = clock_create(nullptr, [&] { fired = true; });
    clock_arm(c, 30);
    run_for(10);  // 20 ms left
    set_mode(Mode::real_time);
    std::optional<double> due = clock_due_ms(c);
    ASSERT_TRUE(due.has_value());
    EXPECT_NEAR(*due - now_ms(), 20, 5);
    EXPECT_TRUE(run_until([&] { return fired.load(); }));
    clock_destroy(c);
}

TEST(SchedThreaded, OtherThreadsStartInTheOtherContext) {
    Context seen = Context::main, scoped = Context::main, after = Context::main;
    std::thread t([&] {
        seen = current_context();
        {
            ContextScope clock(Context::clock);
            scoped = current_context();
        }
        after = current_context();
    });
    t.join();
    EXPECT_EQ(seen, Context::other);
    EXPECT_EQ(scoped, Context::clock);
    EXPECT_EQ(after, Context::other);
    EXPECT_EQ(current_context(), Context::main);
}

}  // namespace
}  // namespace kov::sched
