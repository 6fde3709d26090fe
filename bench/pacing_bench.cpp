// Pacing: how late the scheduler thread's clock fires against a bare clock_nanosleep loop
// with the same 1 ns timer slack, run alternately in one go; the same for --precise, with
// the scheduler thread's CPU time. Periods of 1 ms; lateness in microseconds. Then the
// interval jitter of one world at 60 fps through `kovhost run --realtime --stats`.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/floor.hpp"
#include "bench/floors/sleep_loop.hpp"
#include "bench/host_session.hpp"
#include "bench/kovhost_child.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

using kov::bench::median;

constexpr double kPeriodMs = 1.0;

double p99(const std::vector<double> &v) {
    return kov::bench::percentile(v, 0.99);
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

// The floor: n deadlines period_ms apart slept to by the bare loop; lateness of each.
std::vector<double> bare_lateness_us(long n, double period_ms = kPeriodMs) {
    std::vector<double> us;
    for (double ms :
         kov::bench::floors::bare_sleep_loop(kov::bench::floors::periodic_deadlines_ms(n, period_ms))
             .lateness_ms)
        us.push_back(ms * 1000.0);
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
    // Warm-up, not measured: the scheduler thread's first wake-ups and the bare thread's start.
    bare_lateness_us(50);
    scheduler_lateness_us(50);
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

// The --stats figure: p99 of |interval - interval asked for| between consecutive ticks, the
// same nearest rank.
double jitter_p99_ms(const std::vector<double> &lateness_us) {
    std::vector<double> jitter;
    for (size_t i = 1; i < lateness_us.size(); ++i)
        jitter.push_back(std::fabs(lateness_us[i] - lateness_us[i - 1]) / 1000.0);
    if (jitter.empty()) return 0;
    std::sort(jitter.begin(), jitter.end());
    size_t rank = size_t(std::ceil(0.99 * double(jitter.size())));
    return jitter[std::clamp<size_t>(rank, 1, jitter.size()) - 1];
}

// Runs of one world at 60 fps through kovhost run, each as long as seconds, with a bare loop at
// the same period sleeping on a thread of this process meanwhile: both see the same machine.
// ratio is the median run's p99 over the median bare loop's; within_0_3ms counts the runs whose
// p99 was at most 0.3 ms, and the label lists every run's p99 and the bare loop's beside it
// (world/bare, milliseconds): a run where both are high was a busy machine.
void PacingJitter(benchmark::State &state) {
    const long runs = kov::bench::smoke() ? 1 : state.range(0);
    const double seconds = kov::bench::smoke() ? 0.5 : double(state.range(1));
    constexpr double kPeriod60Ms = 1000.0 / 60.0;
    const std::string script =
        "new w zel.world\nset w fps 60\nsend w 1\nrun " + std::to_string(long(seconds * 1000)) + "ms\n";
    std::vector<double> world_p99, bare_p99;
    std::string label = "p99 ms world/bare:";
    for (auto _ : state) {
        for (long r = 0; r < runs; ++r) {
            std::vector<double> bare;
            std::thread floor([&] { bare = bare_lateness_us(long(seconds * 60.0), kPeriod60Ms); });
            kov::bench::RunStats st =
                kov::bench::run_kovhost_script(script, "--realtime --stats --renderer raster");
            floor.join();
            if (st.jitter_p99_ms.size() != 1) {
                state.SkipWithError("kovhost printed no stats line for the world");
                return;
            }
            world_p99.push_back(st.jitter_p99_ms[0]);
            bare_p99.push_back(jitter_p99_ms(bare));
            char one[48];
            std::snprintf(one, sizeof one, " %.3f/%.3f", st.jitter_p99_ms[0], bare_p99.back());
            label += one;
        }
    }
    const double within =
        double(std::count_if(world_p99.begin(), world_p99.end(), [](double p) { return p <= 0.3; }));
    state.counters["runs"] = double(world_p99.size());
    state.counters["within_0_3ms"] = within;
    state.counters["p99_ms"] = median(world_p99);
    state.counters["p99_max_ms"] =
        world_p99.empty() ? 0 : *std::max_element(world_p99.begin(), world_p99.end());
    state.counters["bare_p99_ms"] = median(bare_p99);
    state.counters["bare_p99_max_ms"] =
        bare_p99.empty() ? 0 : *std::max_element(bare_p99.begin(), bare_p99.end());
    state.counters["ratio"] = median(bare_p99) > 0 ? median(world_p99) / median(bare_p99) : 0;
    state.SetLabel(label);
}

BENCHMARK(PacingJitter)->Args({3, 20})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
