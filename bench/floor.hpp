// Every benchmark here reports its time next to a floor measured in the same run: the
// cheapest honest way to do the same job. Case and floor run in alternating batches, so
// both see the same machine, and the counters are medians of the batches.
#pragma once

#include <benchmark/benchmark.h>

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

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// case_ns and floor_ns (medians per operation) and ratio = case / floor.
inline void report(benchmark::State &state, double case_ns, double floor_ns) {
    state.counters["case_ns"] = case_ns;
    state.counters["floor_ns"] = floor_ns;
    state.counters["ratio"] = floor_ns > 0 ? case_ns / floor_ns : 0;
}

// Each iteration of state is one batch of the floor then one batch of the case; the time
// Google Benchmark shows is the case's (register with UseManualTime()).
template <class Case, class Floor>
void against_floor(benchmark::State &state, long batch, Case &&run_case, Floor &&run_floor) {
    std::vector<double> cases, floors;
    for (auto _ : state) {
        floors.push_back(ns_per_call(run_floor, batch));
        double c = ns_per_call(run_case, batch);
        cases.push_back(c);
        state.SetIterationTime(c * double(batch) * 1e-9);
    }
    state.SetItemsProcessed(state.iterations() * batch);
    report(state, median(cases), median(floors));
}

}  // namespace kov::bench
