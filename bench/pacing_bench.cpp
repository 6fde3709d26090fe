// Pacing: how late the scheduler thread's clock fires against a bare clock_nanosleep loop
// with the same 1 ns timer slack, run alternately in one go; the same for --precise, with
// the scheduler thread's CPU time. Periods of 1 ms; lateness in microseconds.
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

using kov::bench::median;

constexpr double kPeriodMs = 1.0;

double p99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

// n ticks of a clock re-armed from its own callback on the scheduler thread; lateness of each.
std::vector<double> scheduler_lateness_us(long n) {
    kov::sched::set_clock_samples_kept(size_t(n));
    std::atomic<long> left{n};
    kov::sched::Clock *c = nullptr;
    c = kov::sched::clock_create(nullptr, [&] {
        if (--left > 0) kov::sched::clock_arm(c, kPeriodMs);
    });
    kov::sched::clock_arm(c, kPeriodMs);
    while (left > 0) kov::sched::run_for(5);
    kov::sched::ClockStats st = kov::sched::clock_stats(c);
    kov::sched::clock_destroy(c);
    kov::sched::set_clock_samples_kept(0);
    std::vector<double> us;
    for (double ms : st.lateness_ms) us.push_back(ms * 1000.0);
    return us;
}

// The floor: a thread doing nothing but sleep to absolute deadlines.
std::vector<double> bare_lateness_us(long n) {
    std::vector<double> us;
    us.reserve(size_t(n));
    std::thread t([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        timespec due{};
        clock_gettime(CLOCK_MONOTONIC, &due);
        auto advance = [&due] {
            due.tv_nsec += long(kPeriodMs * 1e6);
            while (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
        };
        for (long i = 0; i < n; ++i) {
            advance();
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            us.push_back(double(now.tv_sec - due.tv_sec) * 1e6 + double(now.tv_nsec - due.tv_nsec) * 1e-3);
        }
    });
    t.join();
    return us;
}

// ratio = scheduler lateness p99 / bare loop lateness p99, medians over the rounds.
void PacingLateness(benchmark::State &state) {
    kov::bench::start_host();
    const bool precise = state.range(0) != 0;
    const long n = kov::bench::smoke_cap(2000, 50);
    kov::sched::set_mode(kov::sched::Mode::real_time);
    kov::sched::set_precise(precise);
    std::vector<double> sched_p99, bare_p99, sched_p50, cpu_share;
    for (auto _ : state) {
        bare_p99.push_back(p99(bare_lateness_us(n)));
        kov::sched::SchedulerCpu before = kov::sched::scheduler_cpu();
        std::vector<double> late = scheduler_lateness_us(n);
        kov::sched::SchedulerCpu after = kov::sched::scheduler_cpu();
        sched_p99.push_back(p99(late));
        std::sort(late.begin(), late.end());
        sched_p50.push_back(late.empty() ? 0 : late[late.size() / 2]);
        double wall = after.wall_ms - before.wall_ms;
        cpu_share.push_back(wall > 0 ? 100.0 * (after.cpu_ms - before.cpu_ms) / wall : 0);
    }
    kov::sched::set_precise(false);
    kov::sched::set_mode(kov::sched::Mode::virtual_time);
    state.counters["p50_us"] = median(sched_p50);
    state.counters["p99_us"] = median(sched_p99);
    state.counters["bare_p99_us"] = median(bare_p99);
    state.counters["ratio"] = median(bare_p99) > 0 ? median(sched_p99) / median(bare_p99) : 0;
    state.counters["scheduler_cpu_pct"] = median(cpu_share);
}

BENCHMARK(PacingLateness)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
