// The --stats figures worked out from recorded samples: which firings count, jitter, rate,
// rate error and hand-off.
#include "kovhost/cli/clock_figures.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kov::cli {
namespace {

// A clock asked for 10 ms periods whose ticks came at the given lateness; the last firing
// did not re-arm when stopped is true.
sched::ClockStats ticks(std::vector<double> late, bool stopped) {
    sched::ClockStats st;
    for (size_t i = 0; i < late.size(); ++i) {
        st.deadline_ms.push_back(10.0 * double(i));
        st.lateness_ms.push_back(late[i]);
        st.rearmed.push_back(!(stopped && i + 1 == late.size()));
        st.lateness_max_ms = std::max(st.lateness_max_ms, late[i]);
    }
    st.fired = late.size();
    st.ticks = stopped ? late.size() - 1 : late.size();
    return st;
}

TEST(ClockFigures, TheFiringThatStoppedTheClockCountsInNoFigure) {
    // The stopping firing came 9 ms late: it must not raise the percentiles or the jitter.
    ClockFigures f = clock_figures_of(ticks({0, 0, 0, 0, 9}, true), nullptr);
    EXPECT_EQ(f.frames, 4u);
    EXPECT_EQ(f.deadline_ms.size(), 4u);
    EXPECT_EQ(f.lateness_p99_ms, 0);
    EXPECT_EQ(f.jitter_p99_ms, 0);
    EXPECT_DOUBLE_EQ(f.rate_fps, 100.0);
    EXPECT_EQ(f.lateness_max_ms, 9);  // the maximum is over every firing
}

TEST(ClockFigures, JitterIsTheIntervalsDistanceFromTheOneAskedFor) {
    // Intervals 12, 8, 10.5, 9.5 ms against 10: errors +2, -2, +0.5, -0.5.
    ClockFigures f = clock_figures_of(ticks({0, 2, 0, 0.5, 0}, false), nullptr);
    EXPECT_EQ(f.jitter_ms, (std::vector<double>{2, -2, 0.5, -0.5}));
    EXPECT_DOUBLE_EQ(f.jitter_p99_ms, 2);
    EXPECT_DOUBLE_EQ(f.lateness_p50_ms, 0);
    EXPECT_DOUBLE_EQ(f.lateness_p99_ms, 2);
}

TEST(ClockFigures, RateErrorFollowsTheDrift) {
    struct Case {
        double drift, ppm;
    } cases[] = {{0, 0}, {0.001, -999.0}, {-0.001, 1001.0}};
    for (const Case &c : cases) {
        sched::ClockStats st = ticks({0, 0}, false);
        st.drift = c.drift;
        EXPECT_NEAR(clock_figures_of(st, nullptr).rate_error_ppm, c.ppm, 0.01) << c.drift;
    }
}

TEST(ClockFigures, FramesAndHandOffComeFromTheQueueElement) {
    sched::QelemStats q;
    q.posts = 4;
    q.runs = 2;
    q.coalesced = 2;
    q.handoff_ms = {0.5, 0.1, 3, 0.2};
    ClockFigures f = clock_figures_of(ticks({0, 0, 0, 0, 0}, false), &q);
    EXPECT_EQ(f.frames, 2u);
    EXPECT_EQ(f.dropped, 2u);
    EXPECT_DOUBLE_EQ(f.rate_fps, 50.0);  // ticks at 100 per second, half of them drew a frame
    EXPECT_DOUBLE_EQ(f.handoff_p50_ms, 0.2);
    EXPECT_DOUBLE_EQ(f.handoff_p99_ms, 3);
}

TEST(ClockFigures, NothingRecordedGivesZeros) {
    ClockFigures f = clock_figures_of(sched::ClockStats{}, nullptr);
    EXPECT_EQ(f.frames, 0u);
    EXPECT_EQ(f.rate_fps, 0);
    EXPECT_EQ(f.jitter_p99_ms, 0);
    EXPECT_EQ(f.rate_error_ppm, 0);
}

}  // namespace
}  // namespace kov::cli
