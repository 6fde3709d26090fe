// Every benchmark here reports its time next to a floor measured in the same run: the
// cheapest honest way to do the same job. Case and floor run in alternating batches after a
// warm-up, so both see the same machine in their steady state, and the counters are medians
// of the batches.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace kov::bench {

// scripts/bench --smoke only checks that every case runs: the counts of worlds and cycles
// are capped so the whole run takes seconds, and its figures mean nothing.
inline bool smoke() {
    static const bool on = std::getenv("KOV_BENCH_SMOKE") != nullptr;
    return on;
}
inline long smoke_cap(long n, long cap = 100) {
    return smoke() ? std::min(n, cap) : n;
}

// Nanoseconds per call of f over n calls.
template <class F>
double ns_per_call(F &&f, long n) {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) f();
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / double(n);
}

// The CPU time of the whole process so far, every thread's (a GL driver's included).
inline double process_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Cost {
    double wall_ns, cpu_ns;  // per call
};

// Wall and process CPU time per call of f over n calls.
template <class F>
Cost cost_per_call(F &&f, long n) {
    const double cpu0 = process_cpu_ns();
    const double wall = ns_per_call(f, n);
    return {wall, (process_cpu_ns() - cpu0) / double(n)};
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The sample at fraction p of the sorted samples (0.99 for the p99), 0 when there are none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

inline double ratio_of(double a, double b) {
    return b > 0 ? a / b : 0;
}

// case_ns and floor_ns (medians per operation) and ratio = case / floor.
inline void report(benchmark::State &state, double case_ns, double floor_ns) {
    state.counters["case_ns"] = case_ns;
    state.counters["floor_ns"] = floor_ns;
    state.counters["ratio"] = ratio_of(case_ns, floor_ns);
}

struct FloorOptions {
    // Batches of each run first and not measured: first frames, first calls and cold caches
    // are cases of their own.
    int warmup = 2;
    // Also the process's CPU time: cpu_ns, floor_cpu_ns and cpu_ratio.
    bool cpu = false;
    // How many operations one call of the case and of the floor makes: the figures are per
    // operation (a bang down n cords is n deliveries).
    double case_ops = 1, floor_ops = 1;
};

// Each iteration of state is one batch of the floor then one batch of the case; the time
// Google Benchmark shows is the case's (register with UseManualTime()).
template <class Case, class Floor>
void against_floor(benchmark::State &state, long batch, Case &&run_case, Floor &&run_floor,
                   FloorOptions options = {}) {
    const int warmup = smoke() ? std::min(options.warmup, 1) : options.warmup;
    for (int i = 0; i < warmup; ++i) {
        ns_per_call(run_floor, batch);
        ns_per_call(run_case, batch);
    }
    std::vector<double> cases, floors, case_cpu, floor_cpu;
    for (auto _ : state) {
        const Cost f = cost_per_call(run_floor, batch);
        const Cost c = cost_per_call(run_case, batch);
        floors.push_back(f.wall_ns / options.floor_ops);
        cases.push_back(c.wall_ns / options.case_ops);
        floor_cpu.push_back(f.cpu_ns / options.floor_ops);
        case_cpu.push_back(c.cpu_ns / options.case_ops);
        state.SetIterationTime(c.wall_ns * double(batch) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    report(state, median(cases), median(floors));
    if (options.cpu) {
        state.counters["cpu_ns"] = median(case_cpu);
        state.counters["floor_cpu_ns"] = median(floor_cpu);
        state.counters["cpu_ratio"] = ratio_of(median(case_cpu), median(floor_cpu));
    }
}

// A ratio of two kinds of work (a GL frame against a raster one, a device against memcpy) does
// not carry across machines: reported as a figure, under its own name, never as `ratio`.
inline void report_figure(benchmark::State &state, const char *name) {
    state.counters[name] = state.counters["ratio"];
    state.counters.erase("ratio");
}

}  // namespace kov::bench
