// Frame timing: the rate attributes bit for bit, touches, the tick schedule in virtual time,
// enable, int, displaylink and sync.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class Timing : public WorldTest {
  protected:
    // The waits the clock was armed with after its first tick, in order.
    static std::vector<double> fdelays() {
        std::vector<double> out;
        const std::string prefix = "~ w clock fdelay ";
        for (const std::string &l : traced(prefix))
            out.push_back(std::strtod(l.c_str() + prefix.size(), nullptr));
        return out;
    }
    // The wait the clock is armed with after the first tick, the period as the trace shows it.
    static double first_wait(void *w) {
        trace::clear();
        set_attr(w, "enable", {A(1)});
        sched::run_for(0.5);  // the first tick only
        const std::vector<double> waits = fdelays();
        EXPECT_EQ(waits.size(), 1u);
        return waits.empty() ? -1 : waits[0];
    }
};

struct RateRow {
    const char *attr;
    atom value;
    float fps;
    int32_t interval;
    double wait_ms;  // the period, or 1 ms when the period is not positive or under 1 ms
};

TEST_F(Timing, WorkedValuesAreBitExact) {
    const RateRow rows[] = {
        {"fps", A(60), 60.0f, 17, 16.666666666666668},
        {"fps", A(30), 30.0f, 33, 33.333333333333336},
        {"fps", A(24), 24.0f, 42, 41.666666666666664},
        {"fps", A(59.94), 59.94f, 17, 16.68335039891717},
        {"fps", A(2000), 2000.0f, 1, 1.0},
        {"fps", A(0), 0.0f, 0, 1.0},
        {"fps", A(-0.0), 0.0f, 0, 1.0},  // compares equal to 0: shown as +0.0, no infinite period
        {"fps", A(-60), -60.0f, -16, 1.0},
        {"interval", A(17), 58.82353f, 17, 17.0},
        {"interval", A(33), 30.30303f, 33, 33.0},
        {"interval", A(40), 25.0f, 40, 40.0},
        {"interval", A(0), 0.0f, 0, 1.0},
        {"interval", A(-17), -58.82353f, -17, 1.0},
    };
    for (const RateRow &r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " " + std::to_string(atom_getfloat(&r.value)));
        void *w = make_world();
        set_attr(w, r.attr, {r.value});
        const double fps = attr_float(w, "fps");
        EXPECT_EQ(std::bit_cast<uint64_t>(fps), std::bit_cast<uint64_t>(static_cast<double>(r.fps)));
        EXPECT_EQ(attr_long(w, "interval"), r.interval);
        EXPECT_EQ(std::bit_cast<uint64_t>(first_wait(w)), std::bit_cast<uint64_t>(r.wait_ms));
        free_box(w);
    }
}

TEST_F(Timing, DefaultsAreThoseOfSixtyFps) {
    void *w = make_world();
    EXPECT_EQ(attr_float(w, "fps"), 60.0);
    EXPECT_EQ(attr_long(w, "interval"), 17);
    EXPECT_EQ(first_wait(w), 16.666666666666668);
}

TEST_F(Timing, PeriodsBeyondThe32BitRangeShowTheLowestInterval) {
    void *w = make_world();
    set_attr(w, "fps", {A(1e-7)});
    EXPECT_EQ(attr_long(w, "interval"), INT32_MIN);
    EXPECT_GT(first_wait(w), 2147483647.0);  // the clock still waits the whole period

    free_box(w);
    trace::clear();
    w = make_world();
    set_attr(w, "fps", {A(std::nan(""))});
    EXPECT_EQ(attr_long(w, "interval"), INT32_MIN);
    EXPECT_EQ(first_wait(w), 1.0);  // a NaN period waits the shortest time
}

TEST_F(Timing, EachRateSetterTouchesTheOtherAttributeOnly) {
    void *w = make_world();
    trace::clear();
    set_attr(w, "fps", {A(60)});
    EXPECT_EQ(traced("~ w touch"), std::vector<std::string>{"~ w touch interval"});
    trace::clear();
    set_attr(w, "interval", {A(17)});
    EXPECT_EQ(traced("~ w touch"), std::vector<std::string>{"~ w touch fps"});
    EXPECT_EQ(static_cast<float>(attr_float(w, "fps")), 58.82353f);
    set_attr(w, "fps", {A(60)});
    EXPECT_EQ(attr_long(w, "interval"), 17);
    EXPECT_EQ(first_wait(w), 16.666666666666668);
}

TEST_F(Timing, SettersWithoutAValueChangeNothing) {
    void *w = make_world();
    set_attr(w, "fps", {A(30)});
    trace::clear();
    for (const char *attr : {"fps", "interval", "enable"}) {
        SCOPED_TRACE(attr);
        set_attr(w, attr, {});
    }
    EXPECT_EQ(attr_float(w, "fps"), 30.0);
    EXPECT_EQ(attr_long(w, "interval"), 33);
    EXPECT_EQ(attr_long(w, "enable"), 0);
    EXPECT_TRUE(traced("~ w touch").empty());
    EXPECT_TRUE(traced("~ w defer").empty());
}

TEST_F(Timing, TicksComeAtZeroThenEveryPeriod) {
    void *w = make_world();
    OutletClock frames(w, 1);
    set_attr(w, "enable", {A(1)});
    sched::run_for(70);
    std::vector<double> expected;
    for (int k = 0; k < 5; ++k) expected.push_back(k * 16.666666666666668);  // [0, 70)
    EXPECT_EQ(frames.times, expected);
}

// The clock exists before the attribute arguments are applied, so "@enable 1" starts it.
TEST_F(Timing, AnEnableGivenAtCreationStartsTheClock) {
    void *w = make_world({A("@enable"), A(1), A("@fps"), A(30)});
    OutletClock frames(w, 1);  // the first tick is due at 0 ms but fires only once time runs
    sched::run_for(40);
    EXPECT_EQ(attr_long(w, "enable"), 1);
    EXPECT_EQ(frames.times, (std::vector<double>{0, 33.333333333333336}));
}

TEST_F(Timing, AZeroPeriodTicksEveryMillisecond) {
    for (const char *attr : {"fps", "interval"}) {
        SCOPED_TRACE(attr);
        void *w = make_world();
        set_attr(w, attr, {A(0)});
        OutletClock frames(w, 1);
        const double start = sched::now_ms();
        set_attr(w, "enable", {A(1)});
        sched::run_for(5);  // [0, 5): the tick due at 5 ms is the next run's
        for (double &t : frames.times) t -= start;
        EXPECT_EQ(frames.times, (std::vector<double>{0, 1, 2, 3, 4}));
        free_box(w);
    }
}

TEST_F(Timing, ARateChangeTakesEffectFromTheTickAfterNext) {
    void *w = make_world();
    OutletClock frames(w, 1);
    set_attr(w, "enable", {A(1)});
    sched::run_for(5);
    set_attr(w, "fps", {A(30)});  // the tick armed at 0 ms still fires at the old period
    sched::run_for(60);
    const double t1 = 0 + 16.666666666666668;
    const double t2 = t1 + 33.333333333333336;
    EXPECT_EQ(frames.times, (std::vector<double>{0, t1, t2}));
}

// The clock callback does nothing but set the queue element and re-arm; the fixture fails
// the test if it made any call not allowed in the clock context (an allocation, a companion).
TEST_F(Timing, TheTickOnlySetsTheQueueElementAndRearms) {
    void *w = make_world();
    set_attr(w, "enable", {A(1)});
    sched::run_for(40);
    const std::vector<std::string> lines = trace::lines();
    int ticks = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "~ w clock fires") continue;
        ++ticks;
        ASSERT_LT(i + 3, lines.size());
        EXPECT_EQ(lines[i + 1], "~ w qelem set");
        EXPECT_EQ(lines[i + 2], "~ w clock fdelay 16.666666666666668");
        EXPECT_EQ(lines[i + 3], "~ w qelem runs");
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(sched::take_violations().empty());
    (void)w;
}

// The check above proves something only if the checker sees what a bad tick would do: each
// probe makes, from a clock callback, one call a tick must not make.
TEST_F(Timing, TheCheckerReportsWhatATickMustNotDo) {
    void *w = make_world();
    void *renderer = render();
    void *bang_outlet = outlets_of(*find_live(w))[1]->handle();
    void *block = nullptr;
    void *array = nullptr;
    struct Probe {
        const char *call;
        std::function<void()> run;
    };
    const Probe probes[] = {
        {"zel_getbytes", [&] { block = zel_getbytes(16); }},
        {"atomarray_new", [&] { array = atomarray_new(0, nullptr); }},
        {"zel_object_method_imp",
         [&] {
             zel_object_method_imp(renderer, gensym("erase"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
         }},
        {"outlet_bang", [&] { outlet_bang(bang_outlet); }},
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.call);
        sched::Clock *c = sched::clock_create(nullptr, p.run);
        sched::clock_arm(c, 1);
        sched::run_for(2);
        sched::clock_destroy(c);
        const std::vector<std::string> v = sched::take_violations();
        ASSERT_FALSE(v.empty());  // a companion call is reported by the companion as well
        EXPECT_EQ(v[0].rfind(std::string(p.call) + " ", 0), 0u) << v[0];
        EXPECT_NE(v[0].find("called from clock"), std::string::npos) << v[0];
    }
    zel_freebytes(block, 16);
    freeobject(array);
}

TEST_F(Timing, EnableSchedulesOnlyOnAChange) {
    void *w = make_world();
    OutletClock frames(w, 1);
    set_attr(w, "enable", {A(5)});
    set_attr(w, "enable", {A(5)});  // the same value: nothing is scheduled
    EXPECT_EQ(traced("~ w clock delay").size(), 1u);
    sched::run_for(20);
    EXPECT_EQ(frames.times.size(), 2u);
    EXPECT_EQ(attr_long(w, "enable"), 5);

    set_attr(w, "enable", {A(0)});
    EXPECT_EQ(traced("~ w clock unset").size(), 1u);
    frames.times.clear();
    sched::run_for(100);
    EXPECT_TRUE(frames.times.empty());

    set_attr(w, "enable", {A(1)});  // on again: the first frame at once
    const double on_again = sched::now_ms();
    sched::run_for(20);
    EXPECT_EQ(frames.times, (std::vector<double>{on_again, on_again + 16.666666666666668}));
}

TEST_F(Timing, IntSetsEnableThroughTheAttribute) {
    void *w = make_world();
    OutletClock frames(w, 1);
    trace::clear();
    send(w, "int", {A(5)});
    EXPECT_TRUE(traced_in_order({"~ w <- int 5", "~ w.enable = 5", "~ w clock delay 0"}));
    EXPECT_EQ(attr_long(w, "enable"), 5);
    sched::run_for(20);
    EXPECT_EQ(frames.times.size(), 2u);
    send(w, "int", {A(0)});
    frames.times.clear();
    sched::run_for(50);
    EXPECT_TRUE(frames.times.empty());
    // Taken at 32 bits: 2^32 reads as 0, so it changes nothing.
    send(w, "int", {A(atom_long{1} << 32)});
    EXPECT_EQ(attr_long(w, "enable"), 0);
}

// "int" runs on whatever thread delivers it; from the clock its set of enable waits for low
// and starts the clock from there, and the fixture fails the test on any context violation.
TEST_F(Timing, IntFromTheClockReachesEnableThroughLow) {
    void *w = make_world();
    OutletClock frames(w, 1);
    trace::clear();
    {
        sched::ContextScope clock(sched::Context::clock);
        send(w, "int", {A(1)});
        EXPECT_EQ(trace::lines(), std::vector<std::string>{"~ w <- int 1"});
    }
    EXPECT_EQ(attr_long(w, "enable"), 0);
    idle();
    EXPECT_TRUE(traced_in_order({"~ w <- int 1", "~ w.enable = 1", "~ w clock delay 0"}));
    EXPECT_EQ(attr_long(w, "enable"), 1);
    sched::run_for(20);
    EXPECT_EQ(frames.times.size(), 2u);
}

// The deferred scheduling acts on enable as it is when it runs: on and off again before it
// runs leaves the clock stopped.
TEST_F(Timing, SchedulingReadsEnableWhenItRuns) {
    void *w = make_world();
    OutletClock frames(w, 1);
    sched::post_low(nullptr, [w] {
        set_attr(w, "enable", {A(1)});
        set_attr(w, "enable", {A(0)});
    });
    sched::run_for(50);
    EXPECT_EQ(traced("~ w defer runs").size(), 2u);
    EXPECT_TRUE(traced("~ w clock delay").empty());
    EXPECT_TRUE(frames.times.empty());
}

TEST_F(Timing, DisplaylinkKeepsNothing) {
    void *w = make_world();
    trace::clear();
    set_attr(w, "displaylink", {A(1)});
    EXPECT_EQ(attr_long(w, "displaylink"), 0);
    EXPECT_TRUE(traced("~ w clock").empty());
    EXPECT_TRUE(traced("~ w defer").empty());
}

TEST_F(Timing, SyncIsForwardedAndSyncZeroSetsDisplaylink) {
    void *w = make_world();
    const std::string win = tn(window());
    struct Case {
        Atoms value;
        std::vector<std::string> window_sets;
        bool sets_displaylink;
    };
    const Case cases[] = {
        {{A(0)}, {win + ".sync = 0"}, true},
        {{A(1)}, {win + ".sync = 1"}, false},
        {{A(atom_long{1} << 32)}, {win + ".sync = 4294967296"}, false},  // not 0 at its full width
        {{}, {win + ".sync ="}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.size());
        trace::clear();
        set_attr(w, "sync", c.value);
        EXPECT_EQ(traced(win + ".sync"), c.window_sets);
        EXPECT_EQ(traced("~ w.displaylink").size(), c.sets_displaylink ? 1u : 0u);
        EXPECT_EQ(attr_long(w, "displaylink"), 0);
    }
    allow_console();  // the window may say what it thinks of an empty sync
}

}  // namespace
}  // namespace kov::test
