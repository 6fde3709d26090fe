// The scheduler in real time: clocks fire in the clock context (on main while it services the
// queues, else on the scheduler thread), the main thread services the queues. Timing bounds are
// loose on purpose; the exact claims are about deadlines.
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
        set_clock_samples_kept(clock_stats_kept);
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
    constexpr double period = 20;
    constexpr std::size_t ticks = 20;
    std::atomic<bool> wrong_place{false};
    // When each callback began and ended: written by the firing thread, read once the last
    // callback has returned (done is set after its final write).
    std::vector<double> began, ended;
    std::atomic<bool> done{false};
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        if (current_context() != Context::clock) wrong_place = true;
        began.push_back(now_ms());
        // Work that takes a good part of the period: a re-arm counting from when the callback
        // ran instead of when it was due would put every later deadline 2 ms or more late.
        std::this_thread::sleep_for(2ms);
        bool last = began.size() == ticks;
        if (!last) clock_arm(c, period);
        ended.push_back(now_ms());
        if (last) done = true;
    });
    double before_arm = now_ms();
    clock_arm(c, period);
    double after_arm = now_ms();
    ASSERT_TRUE(run_until([&] { return done.load(); }));
    ClockStats st = clock_stats(c);
    clock_destroy(c);

    EXPECT_FALSE(wrong_place);
    ASSERT_EQ(st.fired, ticks);
    ASSERT_EQ(st.deadline_ms.size(), ticks);
    EXPECT_GE(st.deadline_ms[0], before_arm + period);
    EXPECT_LE(st.deadline_ms[0], after_arm + period);
    // Each deadline is the first one plus n periods, however late the callbacks ran: no drift
    // accumulates (a re-arm counting from when its callback ran would be 2 ms a tick late).
    for (std::size_t n = 1; n < ticks; ++n)
        ASSERT_NEAR(st.deadline_ms[n], st.deadline_ms[0] + period * double(n), 1e-9) << "firing " << n;
    // Never early, and the recorded lateness is how late the callback started.
    std::vector<double> woke_late_by;
    for (std::size_t n = 0; n < ticks; ++n) {
        EXPECT_GE(began[n], st.deadline_ms[n]) << "firing " << n;
        EXPECT_LE(st.deadline_ms[n] + st.lateness_ms[n], began[n]) << "firing " << n;
        // Where the scheduler had to wait for the deadline (the previous callback was over by
        // then), how late it woke. A loaded machine makes callbacks overrun and the lateness
        // pile up, which leaves the scheduler nothing to wait for, and may wake a starved thread
        // a few scheduler ticks late; but a driver that waits on time wakes on time sometimes.
        if (n == 0 || ended[n - 1] < st.deadline_ms[n]) woke_late_by.push_back(began[n] - st.deadline_ms[n]);
    }
    EXPECT_LT(*std::min_element(woke_late_by.begin(), woke_late_by.end()), 10.0);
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

// Clocks due together fire in one batch; one whose callback has not started yet is stopped by
// a cancel or destroy from an earlier callback of that batch, without waiting on itself.
TEST_F(SchedRealtime, AClockLaterInTheSameBatchIsStoppedByAnEarlierCallback) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        std::atomic<bool> a_fired{false}, b_fired{false};
        Clock *b = clock_create(nullptr, [&] { b_fired = true; });
        Clock *a = clock_create(nullptr, [&] {
            if (destroy)
                clock_destroy(b);
            else
                clock_cancel(b);
            a_fired = true;
        });
        // Armed from another clock's callback, so that both are due when the next batch is taken.
        Clock *arm_both = clock_create(nullptr, [&] {
            clock_arm(a, 0);
            clock_arm(b, 0);
        });
        clock_arm(arm_both, 0);
        ASSERT_TRUE(run_until([&] { return a_fired.load(); }));
        clock_destroy(a);  // returns once the batch that held a and b is wound up
        EXPECT_FALSE(b_fired);
        if (!destroy) {
            EXPECT_EQ(clock_due_ms(b), std::nullopt);
            clock_destroy(b);
        }
        clock_destroy(arm_both);
        EXPECT_EQ(pending_count(), 0u);
    }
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
    // Frames run on main only; posts are stamped on the scheduler thread just before and
    // after each one, and read once the clock is destroyed.
    struct Span {
        double from, to;
    };
    std::vector<Span> frames, posts;
    Qelem *q = qelem_create(nullptr, [&] {
        double began = now_ms();
        std::this_thread::sleep_for(4ms);
        frames.push_back({began, now_ms()});
    });
    std::atomic<bool> stop{false};
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        double before = now_ms();
        qelem_post(q);
        posts.push_back({before, now_ms()});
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
    double ran_for = elapsed_ms([] { run_for(100); });
    std::size_t during_run_for = frames.size();
    double idled = elapsed_ms([] { run_idle(); });
    stop = true;
    watchdog.join();
    clock_destroy(c);
    qelem_destroy(q);
    EXPECT_GE(ran_for, 100);
    EXPECT_LT(ran_for, 1000);
    EXPECT_LT(idled, 1000);
    // Meanwhile the run kept servicing the queue: it ran frames the clock queued during it, and
    // a frame queued again before the one in hand ended ran straight after it. (When the clock
    // is late to queue it, main has to be woken, which a loaded machine may take ticks to do.)
    // A post stamped after a frame began cannot have joined that frame's run.
    ASSERT_GE(during_run_for, 2u);
    std::vector<double> waits;
    for (std::size_t n = 1; n < during_run_for; ++n) {
        auto next = std::find_if(posts.begin(), posts.end(),
                                 [&](const Span &p) { return p.from >= frames[n - 1].from; });
        ASSERT_NE(next, posts.end()) << "frame " << n << " ran unposted";
        if (next->to <= frames[n - 1].to) waits.push_back(frames[n].from - frames[n - 1].to);
    }
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        EXPECT_LT(waits[waits.size() / 2], 5.0);
    }
}

TEST_F(SchedRealtime, BetweenWorkRunsOnMainWhileFramesKeepTheQueueFull) {
    // Frames longer than the clock's period keep the queue from ever emptying; the hook must
    // still be called, on main, and never while a frame runs.
    std::atomic<bool> in_frame{false}, overlapped{false}, off_main{false};
    int calls = 0;
    Qelem *q = qelem_create(nullptr, [&] {
        in_frame = true;
        std::this_thread::sleep_for(3ms);
        in_frame = false;
    });
    Clock *c = nullptr;
    c = clock_create(nullptr, [&] {
        qelem_post(q);
        clock_arm(c, 1);
    });
    set_between_work([&] {
        ++calls;
        if (in_frame) overlapped = true;
        if (!on_main_thread() || current_context() != Context::main) off_main = true;
    });
    clock_arm(c, 0);
    run_for(60);
    set_between_work(nullptr);
    clock_destroy(c);
    qelem_destroy(q);
    EXPECT_GE(calls, 5);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(off_main);
}

// Which thread fires a clock: main while it waits in run_for (a clock and the frame it queues
// cost one wake-up), the scheduler thread while main is elsewhere, stuck in one long piece of
// work (it takes over a clock main has left late), or in precise mode.
TEST_F(SchedRealtime, ClocksFireOnMainWhileItWaitsAndOnTheSchedulerThreadOtherwise) {
    enum class Main { waits_in_run_for, stuck_in_work, outside_run_for };
    struct Case {
        const char *name;
        Main main;
        bool precise;
        bool on_main;  // where most firings must run
    };
    const Case cases[] = {
        {"main waits in run_for", Main::waits_in_run_for, false, true},
        {"main stuck in one item", Main::stuck_in_work, false, false},
        {"main outside run_for", Main::outside_run_for, false, false},
        {"precise", Main::waits_in_run_for, true, false},
    };
    constexpr int ticks = 10;
    const std::thread::id main_id = std::this_thread::get_id();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        set_precise(k.precise);
        std::atomic<int> fired{0}, on_main{0}, in_item{0};
        std::atomic<bool> item_running{false};
        Clock *c = nullptr;
        c = clock_create(nullptr, [&] {
            if (std::this_thread::get_id() == main_id) ++on_main;
            if (item_running) ++in_item;
            if (++fired < ticks) clock_arm(c, 2);
        });
        if (k.main == Main::stuck_in_work) {
            // The clock comes due while main sleeps in one item: the scheduler thread must fire it
            // then, not once the item is over.
            post_low(nullptr, [&] {
                item_running = true;
                clock_arm(c, 2);
                for (auto give_up = std::chrono::steady_clock::now() + 5s;
                     fired < ticks && std::chrono::steady_clock::now() < give_up;)
                    std::this_thread::sleep_for(1ms);
                item_running = false;
            });
            run_for(1);
        } else {
            clock_arm(c, 2);
        }
        if (k.main == Main::outside_run_for) {
            for (auto give_up = std::chrono::steady_clock::now() + 5s;
                 fired < ticks && std::chrono::steady_clock::now() < give_up;)
                std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(run_until([&] { return fired >= ticks; }));
        clock_destroy(c);
        set_precise(false);
        if (k.main == Main::stuck_in_work) {
            EXPECT_EQ(in_item, ticks);
        }
        // Main waiting may still lose a firing to the scheduler thread on a loaded machine (main
        // woken more than 1 ms late), but not most of them; elsewhere main fires none.
        if (k.on_main) {
            EXPECT_GT(on_main, ticks / 2);
        } else {
            EXPECT_EQ(on_main, 0);
        }
    }
}

TEST_F(SchedRealtime, SwitchingModesKeepsTheRemainingDelay) {
    set_mode(Mode::virtual_time);
    run_for(1000);
    double began = 0;  // written by the callback before fired is set
    std::atomic<bool> fired{false};
    Clock *c = clock_create(nullptr, [&] {
        began = now_ms();
        fired = true;
    });
    clock_arm(c, 1000);
    run_for(980);  // 20 ms left, due at 2000 virtually
    set_mode(Mode::real_time);
    double switched_by = now_ms();
    ASSERT_TRUE(run_until([&] { return fired.load(); }));
    ClockStats st = clock_stats(c);
    clock_destroy(c);
    ASSERT_EQ(st.deadline_ms.size(), 1u);
    // Real time starts at the switch, so the clock was due at the switch's time plus the 20 ms
    // left: not after the full delay, nor at the virtual deadline.
    double due = st.deadline_ms[0];
    EXPECT_GE(due, 20.0);
    EXPECT_LE(due, switched_by + 20.0);
    EXPECT_GE(began, due);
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
