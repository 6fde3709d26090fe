// The scheduler in virtual time: clock order, re-arming, cancellation, queues and contexts.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kovhost/sched/sched.hpp"

namespace kov::sched {
namespace {

class SchedVirtual : public ::testing::Test {
  protected:
    void SetUp() override {
        set_clock_samples_kept(clock_stats_kept);
        set_mode(Mode::virtual_time);
        reset();
    }
    void TearDown() override {
        for (Clock *c : clocks_) clock_destroy(c);
        for (Qelem *q : qelems_) qelem_destroy(q);
        reset();
    }
    // A clock that logs "NAME@TIME" each time it fires.
    Clock *logging_clock(std::string name, const void *owner = nullptr) {
        return keep(clock_create(owner, [this, name] { log(name); }));
    }
    Clock *keep(Clock *c) {
        clocks_.push_back(c);
        return c;
    }
    Qelem *keep(Qelem *q) {
        qelems_.push_back(q);
        return q;
    }
    void log(const std::string &what) {
        log_.push_back(what + "@" + std::to_string(static_cast<int>(now_ms())) + ":" +
                       context_word(current_context()));
    }

    std::vector<std::string> log_;
    std::vector<Clock *> clocks_;
    std::vector<Qelem *> qelems_;
};

TEST_F(SchedVirtual, ClocksFireInDeadlineOrderTiesInArmingOrder) {
    Clock *a = logging_clock("a");
    Clock *b = logging_clock("b");
    Clock *c = logging_clock("c");
    Clock *d = logging_clock("d");
    clock_arm(a, 30);
    clock_arm(b, 10);
    clock_arm(c, 20);
    clock_arm(d, 10);
    run_for(25);
    EXPECT_EQ(log_, (std::vector<std::string>{"b@10:clock", "d@10:clock", "c@20:clock"}));
    EXPECT_EQ(now_ms(), 25);
    EXPECT_EQ(clock_due_ms(a), 30);
    run_for(5);  // a run covers [start, end): a deadline at its end belongs to the next run
    EXPECT_EQ(log_.back(), "c@20:clock");
    EXPECT_EQ(clock_due_ms(a), 30);
    run_for(0);  // and an empty run holds nothing
    EXPECT_EQ(clock_due_ms(a), 30);
    run_for(1e-6);
    EXPECT_EQ(log_.back(), "a@30:clock");
    EXPECT_EQ(clock_due_ms(a), std::nullopt);
}

// A fractional period re-armed from its own callback falls at k·period to the nanosecond,
// never drifting, and a run of D counts the ticks in [0, D): D·rate of them, however D rounds.
TEST_F(SchedVirtual, ReArmFromOwnCallbackFiresAtExactMultiples) {
    struct Case {
        std::int64_t num, den;  // frames a second: num / den
        double run_ms;
        std::int64_t ticks;
        std::int64_t off_ns;  // how far from the exact time a tick may fall: the period's rounding
    };
    for (Case k : {Case{60, 1, 500, 30, 0}, Case{60, 1, 1000, 60, 0}, Case{60, 1, 2000, 120, 0},
                   Case{60, 1, 3000, 180, 0}, Case{60, 1, 3'600'000, 216'000, 0}, Case{7, 1, 1000, 7, 0},
                   Case{60, 1, 16.6, 1, 0}, Case{60, 1, 16.7, 2, 0}, Case{2997, 50, 1'000'000, 59'940, 1}}) {
        reset();
        const double period = (1.0 / (double(k.num) / double(k.den))) * 1000.0;
        std::int64_t ticks = 0, worst_ns = 0;
        Clock *c = nullptr;
        c = clock_create(nullptr, [&] {
            // Tick n is due at n·1e9·den/num ns, rounded to the nearest nanosecond.
            const std::int64_t want = (2 * ticks * 1'000'000'000 * k.den + k.num) / (2 * k.num);
            worst_ns = std::max(worst_ns, std::abs(ns_of_ms(now_ms()) - want));
            ++ticks;
            clock_arm(c, period);
        });
        clock_arm(c, 0);
        run_for(k.run_ms);
        clock_destroy(c);
        EXPECT_EQ(ticks, k.ticks) << k.num << "/" << k.den << " fps for " << k.run_ms << " ms";
        EXPECT_LE(worst_ns, k.off_ns) << k.num << "/" << k.den << " fps for " << k.run_ms << " ms";
    }
}

TEST_F(SchedVirtual, SplittingARunChangesNoFiringTime) {
    auto firings = [](const std::vector<double> &steps) {
        reset();
        std::vector<double> times;
        Clock *c = nullptr;
        c = clock_create(nullptr, [&] {
            times.push_back(now_ms());
            clock_arm(c, 7.25);
        });
        clock_arm(c, 3);
        for (double step : steps) run_for(step);
        clock_destroy(c);
        return times;
    };
    std::vector<double> whole = firings({100});
    EXPECT_EQ(whole.size(), 14u);
    EXPECT_EQ(firings({1, 2.5, 33, 0, 7.25, 56.25}), whole);
    EXPECT_EQ(firings(std::vector<double>(50, 2)), whole);
}

TEST_F(SchedVirtual, CancellingAndReplacing) {
    struct Case {
        const char *name;
        std::function<void(Clock *)> act;  // applied at time 0 after arming for 10 ms
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"cancel", [](Clock *c) { clock_cancel(c); }, {}},
        {"re-arm replaces the pending deadline", [](Clock *c) { clock_arm(c, 30); }, {"x@30:clock"}},
        {"arm again for the same delay", [](Clock *c) { clock_arm(c, 10); }, {"x@10:clock"}},
        {"negative delay fires at once", [](Clock *c) { clock_arm(c, -5); }, {"x@0:clock"}},
        {"cancel, then arm",
         [](Clock *c) {
             clock_cancel(c);
             clock_arm(c, 20);
         },
         {"x@20:clock"}},
        {"forget its owner", [this](Clock *) { forget(this); }, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        reset();
        log_.clear();
        Clock *c = clock_create(this, [this] { log("x"); });
        clock_arm(c, 10);
        k.act(c);
        run_for(100);
        EXPECT_EQ(log_, k.expected);
        clock_destroy(c);
    }
}

TEST_F(SchedVirtual, ACallbackCancelsAClockDueAtTheSameTime) {
    Clock *b = logging_clock("b");
    Clock *a = keep(clock_create(nullptr, [&] {
        log("a");
        clock_cancel(b);
    }));
    clock_arm(a, 10);
    clock_arm(b, 10);
    run_for(20);
    EXPECT_EQ(log_, (std::vector<std::string>{"a@10:clock"}));
}

TEST_F(SchedVirtual, DestroyedClocksNeverFire) {
    Clock *armed = clock_create(nullptr, [this] { log("armed"); });
    clock_arm(armed, 5);
    clock_destroy(armed);

    int fired = 0;
    Clock *self = nullptr;
    self = clock_create(nullptr, [&] {
        ++fired;
        clock_arm(self, 1);  // re-armed, then freed from its own callback
        clock_destroy(self);
        clock_arm(self, 1);  // still valid until the callback returns; ignored
    });
    clock_arm(self, 1);
    run_for(10);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(pending_count(), 0u);
}

TEST_F(SchedVirtual, LowQueueDrainedAfterEveryEventMainFirst) {
    Clock *first = keep(clock_create(nullptr, [this] {
        log("tick1");
        post_low(nullptr, [this] { log("low"); });
        post_main(nullptr, [this] {
            log("main");
            post_low(nullptr, [this] { log("low-from-main"); });
        });
    }));
    Clock *second = logging_clock("tick2");
    clock_arm(first, 10);
    clock_arm(second, 20);
    run_for(30);
    EXPECT_EQ(log_, (std::vector<std::string>{"tick1@10:clock", "main@10:main", "low@10:low",
                                              "low-from-main@10:low", "tick2@20:clock"}));
}

TEST_F(SchedVirtual, PostLowNeverRunsInline) {
    post_low(nullptr, [this] {
        log("outer");
        post_low(nullptr, [this] { log("inner"); });
        log("outer-end");
    });
    EXPECT_TRUE(log_.empty());
    {
        ContextScope low(Context::low);  // not even when posted from low itself
        post_low(nullptr, [this] { log("from-low"); });
    }
    EXPECT_TRUE(log_.empty());
    run_idle();
    EXPECT_EQ(log_,
              (std::vector<std::string>{"outer@0:low", "outer-end@0:low", "from-low@0:low", "inner@0:low"}));
    EXPECT_EQ(pending_count(), 0u);
}

TEST_F(SchedVirtual, WorkQueuedBeforeARunRunsBeforeTimeMoves) {
    Clock *c = logging_clock("tick");
    clock_arm(c, 0);
    post_main(nullptr, [this] { log("main"); });
    run_for(5);
    EXPECT_EQ(log_, (std::vector<std::string>{"main@0:main", "tick@0:clock"}));
}

TEST_F(SchedVirtual, ForgetCancelsEverythingPendingForThatOwnerOnly) {
    int gone = 0, kept = 0;  // owners
    for (const void *owner : {static_cast<const void *>(&gone), static_cast<const void *>(&kept)}) {
        std::string who = owner == &gone ? "gone" : "kept";
        post_low(owner, [this, who] { log(who + "-low"); });
        post_main(owner, [this, who] { log(who + "-main"); });
        clock_arm(logging_clock(who + "-clock", owner), 5);
        Qelem *q = keep(qelem_create(owner, [this, who] { log(who + "-qelem"); }));
        qelem_post(q);
    }
    post_low(nullptr, [this] { log("ownerless"); });
    forget(&gone);
    forget(nullptr);  // an ownerless item is never forgotten
    run_for(10);
    EXPECT_EQ(log_, (std::vector<std::string>{"kept-main@0:main", "kept-low@0:low", "kept-qelem@0:low",
                                              "ownerless@0:low", "kept-clock@5:clock"}));
    // Forgetting is not permanent: work posted afterwards for the same owner runs.
    post_low(&gone, [this] { log("later"); });
    run_idle();
    EXPECT_EQ(log_.back(), "later@10:low");
}

// Queued work owns what it captured, kept in place or on the heap by its size: released
// exactly once, once it has run or once its owner is forgotten, and never run after that.
TEST_F(SchedVirtual, QueuedWorkReleasesWhatItCapturedOnce) {
    for (bool large : {false, true}) {
        for (bool forgotten : {false, true}) {
            SCOPED_TRACE(std::string(large ? "large" : "small") + (forgotten ? ", forgotten" : ", run"));
            auto runs = std::make_shared<int>(0);
            std::array<char, 4 * Task::kInline> ballast{};
            int owner = 0;
            if (large)
                post_low(&owner, [runs, ballast] { *runs += 1 + ballast[0]; });
            else
                post_low(&owner, [runs] { ++*runs; });
            EXPECT_EQ(runs.use_count(), 2);
            if (forgotten) forget(&owner);
            run_idle();
            EXPECT_EQ(*runs, forgotten ? 0 : 1);
            EXPECT_EQ(runs.use_count(), 1);
            run_idle();
            EXPECT_EQ(*runs, forgotten ? 0 : 1);
        }
    }
}

TEST_F(SchedVirtual, QelemCoalescesPendingPosts) {
    Qelem *q = nullptr;
    int runs = 0;
    q = keep(qelem_create(nullptr, [&] {
        ++runs;
        log("run");
        if (runs == 1) qelem_post(q);  // a post from its own run queues it again
    }));
    qelem_post(q);
    qelem_post(q);
    qelem_post(q);
    EXPECT_TRUE(qelem_pending(q));
    EXPECT_EQ(runs, 0);
    run_idle();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(qelem_pending(q));
    QelemStats st = qelem_stats(q);
    EXPECT_EQ(st.posts, 4u);
    EXPECT_EQ(st.runs, 2u);
    EXPECT_EQ(st.coalesced, 2u);
    EXPECT_EQ(log_, (std::vector<std::string>{"run@0:low", "run@0:low"}));
}

TEST_F(SchedVirtual, QelemDestroyCancelsAndMayComeFromItsOwnRun) {
    Qelem *pending = qelem_create(nullptr, [this] { log("pending"); });
    qelem_post(pending);
    qelem_destroy(pending);

    Qelem *self = nullptr;
    int runs = 0;
    self = qelem_create(nullptr, [&] {
        ++runs;
        qelem_destroy(self);
        qelem_post(self);  // ignored: it is being freed
    });
    qelem_post(self);
    run_idle();
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pending_count(), 0u);
}

TEST_F(SchedVirtual, ClockStatsRecordDeadlines) {
    Clock *c = nullptr;
    c = keep(clock_create(nullptr, [&] { clock_arm(c, 2.5); }));
    clock_arm(c, 1);
    run_for(9);
    ClockStats st = clock_stats(c);
    EXPECT_EQ(st.fired, 4u);
    EXPECT_EQ(st.deadline_ms, (std::vector<double>{1, 3.5, 6, 8.5}));
    EXPECT_EQ(st.lateness_ms, (std::vector<double>(4, 0.0)));
    EXPECT_EQ(st.lateness_max_ms, 0);
}

TEST_F(SchedVirtual, ClockStatsKeepTheMostRecentFiringsOldestFirst) {
    Clock *c = nullptr;
    c = keep(clock_create(nullptr, [&] { clock_arm(c, 1); }));
    clock_arm(c, 1);
    const std::size_t extra = 10;
    run_for(static_cast<double>(clock_stats_kept + extra) + 0.5);
    ClockStats st = clock_stats(c);
    EXPECT_EQ(st.fired, clock_stats_kept + extra);
    ASSERT_EQ(st.deadline_ms.size(), clock_stats_kept);
    ASSERT_EQ(st.lateness_ms.size(), clock_stats_kept);
    for (std::size_t i = 0; i < clock_stats_kept; ++i)
        ASSERT_EQ(st.deadline_ms[i], static_cast<double>(extra + 1 + i)) << "sample " << i;
}

// The firing whose callback does not re-arm found the run over: it is kept as a sample, but
// is no tick, so a run's figures stop where the clock stopped.
TEST_F(SchedVirtual, ClockStatsStopCountingWhereTheClockStops) {
    Clock *c = nullptr;
    int left = 3;
    c = keep(clock_create(nullptr, [&] {
        if (left-- > 0) clock_arm(c, 10);
    }));
    clock_arm(c, 10);
    run_for(100);
    ClockStats st = clock_stats(c);
    EXPECT_EQ(st.fired, 4u);
    EXPECT_EQ(st.ticks, 3u);
    EXPECT_EQ(st.rearmed, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(st.drift, 0);  // never late in virtual time
}

TEST_F(SchedVirtual, SamplesAreKeptOnlyWhenAskedForWhenTheClockIsMade) {
    set_clock_samples_kept(0);
    Clock *c = nullptr;
    c = keep(clock_create(nullptr, [&] { clock_arm(c, 1); }));
    Qelem *q = keep(qelem_create(nullptr, [] {}));
    set_clock_samples_kept(clock_stats_kept);  // too late for these two
    clock_arm(c, 1);
    qelem_post(q);
    run_for(10);
    ClockStats st = clock_stats(c);
    EXPECT_EQ(st.fired, 9u);  // at 1 to 9 ms: the one due at 10 ms is the next run's
    EXPECT_TRUE(st.deadline_ms.empty());
    EXPECT_EQ(qelem_stats(q).runs, 1u);
    EXPECT_TRUE(qelem_stats(q).handoff_ms.empty());
}

TEST_F(SchedVirtual, ResetDropsEverything) {
    Clock *c = logging_clock("tick");
    Qelem *q = keep(qelem_create(nullptr, [this] { log("qelem"); }));
    clock_arm(c, 0);
    run_for(50);
    clock_arm(c, 5);
    qelem_post(q);
    post_low(nullptr, [this] { log("low"); });
    post_main(nullptr, [this] { log("main"); });
    {
        ContextScope clock(Context::clock);
        check("erase", in_main);
    }
    EXPECT_EQ(pending_count(), 4u);
    reset();
    EXPECT_EQ(pending_count(), 0u);
    EXPECT_EQ(now_ms(), 0);
    EXPECT_FALSE(qelem_pending(q));
    EXPECT_EQ(clock_stats(c).fired, 0u);
    EXPECT_TRUE(take_violations().empty());
    run_for(100);
    EXPECT_EQ(log_, (std::vector<std::string>{"tick@0:clock"}));
    // The element can be posted again after a reset.
    qelem_post(q);
    run_idle();
    EXPECT_EQ(log_.back(), "qelem@100:low");
}

TEST_F(SchedVirtual, ContextScopesNest) {
    EXPECT_EQ(current_context(), Context::main);
    {
        ContextScope low(Context::low);
        EXPECT_EQ(current_context(), Context::low);
        {
            ContextScope clock(Context::clock);
            EXPECT_EQ(current_context(), Context::clock);
        }
        EXPECT_EQ(current_context(), Context::low);
    }
    EXPECT_EQ(current_context(), Context::main);
}

TEST_F(SchedVirtual, CheckReportsCallContextAndObject) {
    struct Case {
        Context in;
        const char *call;
        unsigned allowed;
        const char *object;
        const char *report;  // null: allowed
    };
    const Case cases[] = {
        {Context::main, "clock_new", in_main, nullptr, nullptr},
        {Context::low, "erase", in_main | in_low, "zel_gl_render#1", nullptr},
        {Context::other, "gensym", in_any, nullptr, nullptr},
        {Context::clock, "erase", in_main | in_low, "zel_gl_render#1",
         "erase on zel_gl_render#1 called from clock (allowed: main, low)"},
        {Context::other, "clock_new", in_main, nullptr, "clock_new called from other (allowed: main)"},
        {Context::main, "qelem_set", in_clock | in_other, "",
         "qelem_set called from main (allowed: clock, other)"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.report ? k.report : k.call);
        ContextScope scope(k.in);
        EXPECT_EQ(check(k.call, k.allowed, k.object), k.report == nullptr);
        std::vector<std::string> got = take_violations();
        if (k.report)
            EXPECT_EQ(got, std::vector<std::string>{k.report});
        else
            EXPECT_TRUE(got.empty());
    }
    EXPECT_TRUE(take_violations().empty());  // taking clears
}

TEST_F(SchedVirtual, CheckAbortPolicyAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_DEATH(
        {
            set_check_policy(Policy::abort);
            ContextScope clock(Context::clock);
            check("drawswap", in_main | in_low, "zel_gl_render#2");
        },
        "drawswap on zel_gl_render#2 called from clock");
}

TEST_F(SchedVirtual, BetweenWorkRunsBetweenFramesNeverInsideOne) {
    // A clock-driven frame: the clock queues low work, as a world's tick queues its draw.
    Clock *c = keep(clock_create(nullptr, [this] {
        log("tick");
        post_low(nullptr, [this] { log("draw"); });
    }));
    int calls = 0;
    set_between_work([&] {
        log("between");
        // What the hook queues (a window event's consequences) runs in the same run.
        if (++calls == 2) post_low(nullptr, [this] { log("from-between"); });
    });
    clock_arm(c, 10);
    run_for(15);
    clock_arm(c, 5);
    run_for(10);
    set_between_work(nullptr);
    run_idle();
    EXPECT_EQ(log_, (std::vector<std::string>{"between@0:main", "tick@10:clock", "draw@10:low",
                                              "between@10:main", "between@15:main", "from-between@15:low",
                                              "tick@20:clock", "draw@20:low", "between@20:main"}));
}

}  // namespace
}  // namespace kov::sched
