// The floor of every real-time case: a bare thread doing nothing but sleep with clock_nanosleep
// to absolute deadlines, with 1 ns of timer slack, as the scheduler's thread does.
#pragma once

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace kov::bench::floors {

struct SleepLoopRun {
    std::vector<double> lateness_ms;  // of each wake-up, never below 0
    double cpu_ms = 0;                // the sleeping thread's
};

// A thread of its own sleeping to each deadline in turn, given in milliseconds from a start
// 10 ms from now (so that the thread is running before the first one).
inline SleepLoopRun bare_sleep_loop(const std::vector<double> &deadlines_ms) {
    SleepLoopRun r;
    r.lateness_ms.reserve(deadlines_ms.size());
    std::thread t([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        auto now_ns = [](clockid_t which) {
            timespec t{};
            clock_gettime(which, &t);
            return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
        };
        const double base_ns = now_ns(CLOCK_MONOTONIC) + 10e6;
        const double cpu0 = now_ns(CLOCK_THREAD_CPUTIME_ID);
        for (double d : deadlines_ms) {
            const double due_ns = base_ns + d * 1e6;
            timespec due{};
            due.tv_sec = time_t(due_ns / 1e9);
            due.tv_nsec = long(due_ns - double(due.tv_sec) * 1e9);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            r.lateness_ms.push_back(std::max(0.0, (now_ns(CLOCK_MONOTONIC) - due_ns) * 1e-6));
        }
        r.cpu_ms = (now_ns(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1e-6;
    });
    t.join();
    return r;
}

// n deadlines period_ms apart, the first one period_ms after the start.
inline std::vector<double> periodic_deadlines_ms(long n, double period_ms) {
    std::vector<double> d;
    d.reserve(size_t(n));
    for (long i = 1; i <= n; ++i) d.push_back(double(i) * period_ms);
    return d;
}

}  // namespace kov::bench::floors
