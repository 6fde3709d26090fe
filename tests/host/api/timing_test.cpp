// The timing exports in virtual time (and one clock in real time): deadlines, contexts,
// cancellation, coalescing, deferral with copied atoms, and what the trace shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "kov/kov_api.h"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/traced.hpp"

namespace {

using kov::sched::Context;

// Stands in for a plug-in's instance: the x every callback receives.
struct Owner : kov::NativeObject {
    Owner() : NativeObject("timing_owner") { set_trace_name("owner"); }
    std::vector<std::string> seen;
    std::atomic<int> ticks{0};  // set after seen, for a test polling from another thread
    void *clock = nullptr;
    int rearm = 0;
};

Owner &owner_of(void *x) {
    return *dynamic_cast<Owner *>(kov::from_handle(x, "timing_test"));
}

std::string where() {
    return kov::format_float(kov::sched::now_ms()) + " " +
           kov::sched::context_word(kov::sched::current_context());
}

void tick(void *x) {
    Owner &o = owner_of(x);
    o.seen.push_back("tick " + where());
    if (o.rearm > 0) {
        --o.rearm;
        clock_fdelay(o.clock, 2.5);
    }
}

void run(void *x) {
    owner_of(x).seen.push_back("qelem " + where());
}

void deferred(void *x, symbol *s, long ac, atom *av) {
    std::string line =
        "deferred " + kov::format_message(s, std::span(av, static_cast<size_t>(ac))) + " " + where();
    if (ac > 0) atom_setlong(&av[0], -1);  // the callee may scribble on its copy
    owner_of(x).seen.push_back(line);
}

template <typename F>
kov_method method(F *fn) {
    return reinterpret_cast<kov_method>(reinterpret_cast<void (*)()>(fn));
}

class Timing : public ::testing::Test {
  protected:
    void SetUp() override {
        kov::sched::set_main_thread();
        kov::sched::reset();
        kov::sched::set_check_policy(kov::sched::Policy::report);
        kov::set_console_echo(false);
        kov::take_console_lines();
    }
    void TearDown() override {
        EXPECT_TRUE(kov::sched::take_violations().empty());
        kov::sched::reset();
        kov::trace::set_enabled(false);
        kov::trace::clear();
        kov::set_console_echo(true);
    }
    Owner o;
    void *x = o.handle();
};

TEST_F(Timing, ClockFiresAtItsDeadlineInTheClockContext) {
    o.clock = clock_new(x, method(tick));
    ASSERT_NE(o.clock, nullptr);
    clock_delay(o.clock, 10);
    kov::sched::run_for(9.5);
    EXPECT_TRUE(o.seen.empty());
    kov::sched::run_for(1);
    EXPECT_EQ(o.seen, (std::vector<std::string>{"tick 10.0 clock"}));
    object_free(o.clock);
}

TEST_F(Timing, ClockRearmedFromItsCallbackKeepsItsPace) {
    o.clock = clock_new(x, method(tick));
    o.rearm = 2;
    clock_fdelay(o.clock, 2.5);
    kov::sched::run_for(20);
    EXPECT_EQ(o.seen, (std::vector<std::string>{"tick 2.5 clock", "tick 5.0 clock", "tick 7.5 clock"}));
    object_free(o.clock);
}

TEST_F(Timing, OutOfRangeDelays) {
    o.clock = clock_new(x, method(tick));
    clock_fdelay(o.clock, std::nan(""));
    kov::sched::run_for(0.5);
    clock_delay(o.clock, -5);
    kov::sched::run_for(0.5);
    EXPECT_EQ(o.seen, (std::vector<std::string>{"tick 0.0 clock", "tick 0.5 clock"}));
    clock_fdelay(o.clock, std::numeric_limits<double>::infinity());  // armed, but not within any run
    kov::sched::run_for(1000);
    EXPECT_EQ(o.seen.size(), 2u);
    object_free(o.clock);
}

TEST_F(Timing, UnsetAndFreeCancel) {
    o.clock = clock_new(x, method(tick));
    clock_delay(o.clock, 5);
    clock_unset(o.clock);
    kov::sched::run_for(10);
    EXPECT_TRUE(o.seen.empty());
    clock_delay(o.clock, 5);
    object_free(o.clock);
    kov::sched::run_for(10);
    EXPECT_TRUE(o.seen.empty());
    EXPECT_EQ(kov::sched::pending_count(), 0u);
}

TEST_F(Timing, QelemRunsOnceOnLowPerSetting) {
    void *q = qelem_new(x, method(run));
    qelem_set(q);
    qelem_set(q);
    EXPECT_TRUE(o.seen.empty());  // never inline
    kov::sched::run_idle();
    EXPECT_EQ(o.seen, (std::vector<std::string>{"qelem 0.0 low"}));
    qelem_set(q);
    qelem_free(q);
    kov::sched::run_idle();
    EXPECT_EQ(o.seen.size(), 1u);
}

TEST_F(Timing, DeferRunsAtOnceFromMainElseQueuedWithACopy) {
    atom av[2];
    atom_setlong(&av[0], 7);
    atom_setsym(&av[1], gensym("b"));

    defer(x, method(deferred), gensym("now"), 2, av);
    EXPECT_EQ(o.seen, (std::vector<std::string>{"deferred now 7 b 0.0 main"}));
    EXPECT_EQ(atom_getlong(&av[0]), 7);  // the callee wrote into its copy only

    atom_setlong(&av[0], 8);
    {
        Context ctxs[] = {Context::low, Context::clock};
        for (Context c : ctxs) {
            kov::sched::ContextScope scope(c);
            defer(x, method(deferred), gensym("later"), 2, av);
        }
    }
    atom_setlong(&av[0], 9);  // changed after queueing: the queued calls hold their own copies
    defer_low(x, method(deferred), gensym("low"), 1, av);
    defer_low(x, method(deferred), nullptr, 0, nullptr);
    EXPECT_EQ(o.seen.size(), 1u);  // from main, defer_low still queues
    kov::sched::run_idle();
    EXPECT_EQ(o.seen, (std::vector<std::string>{
                          "deferred now 7 b 0.0 main",
                          "deferred later 8 b 0.0 main",
                          "deferred later 8 b 0.0 main",
                          "deferred low 9 0.0 low",
                          "deferred \"\" 0.0 low",
                      }));
}

TEST_F(Timing, ForgettingTheOwnerCancelsEverything) {
    o.clock = clock_new(x, method(tick));
    void *q = qelem_new(x, method(run));
    clock_delay(o.clock, 1);
    qelem_set(q);
    defer_low(x, method(deferred), gensym("low"), 0, nullptr);
    {
        kov::sched::ContextScope low(Context::low);
        defer(x, method(deferred), gensym("main"), 0, nullptr);
    }
    kov::sched::forget(x);
    kov::sched::run_for(5);
    EXPECT_TRUE(o.seen.empty());
    qelem_free(q);
    object_free(o.clock);
}

TEST_F(Timing, CallsFromTheWrongContextAreReported) {
    {
        kov::sched::ContextScope clock(Context::clock);
        EXPECT_EQ(clock_new(x, nullptr), nullptr);  // no function: refused, with a console line
    }
    auto violations = kov::sched::take_violations();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_NE(violations[0].find("clock_new"), std::string::npos);
    EXPECT_EQ(kov::take_console_lines().size(), 1u);

    int not_a_clock = 0;
    clock_delay(&not_a_clock, 1);  // a stray pointer is reported, not followed
    EXPECT_FALSE(kov::take_console_lines().empty());
}

TEST_F(Timing, TraceShowsTheOwnersClockAndQueueEvents) {
    kov::trace::clear();
    kov::trace::set_enabled(true);
    o.clock = clock_new(x, method(tick));
    void *q = qelem_new(x, method(run));
    clock_delay(o.clock, 10);
    qelem_set(q);
    kov::sched::run_for(11);  // the 10 ms deadline falls inside [0, 11)
    clock_fdelay(o.clock, 0.25);
    clock_unset(o.clock);
    defer_low(x, method(deferred), gensym("s"), 0, nullptr);
    kov::sched::run_idle();
    EXPECT_TRUE(kov::test::traced_in_order({
        "~ owner clock delay 10",
        "~ owner qelem set",
        "~ owner qelem runs",
        "~ owner clock fires",
        "~ owner clock fdelay 0.25",
        "~ owner clock unset",
        "~ owner defer_low runs",
    }));
    qelem_free(q);
    object_free(o.clock);
}

void tick_elsewhere(void *x) {
    Owner &o = owner_of(x);
    // Written by the firing thread; read by the test only once ticks says it is done.
    o.seen.push_back(std::string(kov::sched::context_word(kov::sched::current_context())) +
                     (kov::sched::on_main_thread() ? " main-thread" : " scheduler-thread"));
    ++o.ticks;
}

// A clock fires in the clock context wherever it runs: on main when main is servicing the
// queues (one thread wakes for it), on the scheduler thread when main is not. A main thread
// the machine holds off the core for over a millisecond has its clock fired for it, so main's
// case is tried a few times and must fire on main in one of them.
TEST_F(Timing, RealtimeClockFiresInTheClockContextOnWhicheverThreadIsFree) {
    auto fire_once = [&](bool main_servicing) {
        o.seen.clear();
        o.ticks = 0;
        kov::sched::set_mode(kov::sched::Mode::real_time);
        o.clock = clock_new(x, method(tick_elsewhere));
        clock_delay(o.clock, 5);
        for (int i = 0; i < 1000 && o.ticks == 0; ++i) {
            if (main_servicing)
                kov::sched::run_for(10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        clock_fdelay(o.clock, std::numeric_limits<double>::infinity());  // a deadline that must not overflow
        kov::sched::run_for(10);
        object_free(o.clock);  // waits for a callback under way
        o.clock = nullptr;
        kov::sched::set_mode(kov::sched::Mode::virtual_time);
        return o.seen;
    };
    EXPECT_EQ(fire_once(false), (std::vector<std::string>{"clock scheduler-thread"}));
    std::vector<std::string> on_main;
    for (int attempt = 0; attempt < 5 && on_main != std::vector<std::string>{"clock main-thread"};
         ++attempt) {
        on_main = fire_once(true);
        ASSERT_EQ(on_main.size(), 1u);
        EXPECT_EQ(on_main[0].rfind("clock ", 0), 0u) << on_main[0];
    }
    EXPECT_EQ(on_main, (std::vector<std::string>{"clock main-thread"}));
}

}  // namespace
