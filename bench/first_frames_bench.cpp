// The first frames of many worlds made together: a world's first frame makes its window's back
// buffer and its second the other one, so the first rounds (a frame of every world, one after
// another, in virtual time) cost more than a later one. Each round's time against the median
// of rounds 8-15 (the floor) of the same worlds, with the page faults the drawing thread took.
// Argument 2: 0 = each iteration starts with the freed memory given back to the system, as a
// fresh process would; 1 = it reuses what the previous iteration's worlds freed. pool_per_world:
// the bytes the buffers' pool has mapped, per world, once every world has drawn.
#include <malloc.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

using kov::bench::median;

long page_faults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

void FirstFrames(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    const bool reuse = state.range(1) != 0;
    symbol *draw = gensym("draw");
    constexpr int kFirst = 3, kLaterFrom = 8, kLaterTo = 16;
    std::vector<double> first[kFirst], faults[kFirst], later, pooled;
    if (reuse) {
        // What the iterations reuse: the same patch made, drawn twice and freed.
        kov::bench::Worlds before(n, "@size 64 48");
        for (int r = 0; r < 2; ++r) {
            for (void *w : before.all()) typedmess(w, draw, 0, nullptr);
            kov::sched::run_idle();
        }
    }
    for (auto _ : state) {
        if (!reuse) {
            malloc_trim(0);
            kov::big_buffer_pool().trim();
        }
        kov::bench::Worlds worlds(n, "@size 64 48");
        auto round = [&] {
            for (void *w : worlds.all()) typedmess(w, draw, 0, nullptr);
            kov::sched::run_idle();
        };
        std::vector<double> these;
        for (int r = 0; r < kLaterTo; ++r) {
            const long f = page_faults();
            const double ns = kov::bench::ns_per_call(round, 1);
            if (r < kFirst) {
                first[r].push_back(ns / double(n));
                faults[r].push_back(double(page_faults() - f));
            }
            if (r >= kLaterFrom) these.push_back(ns / double(n));
        }
        later.push_back(median(these));
        pooled.push_back(double(kov::big_buffer_pool().stats().mapped) / double(n));
        state.SetIterationTime(first[0].back() * double(n) * 1e-9);
    }
    const double floor_ns = median(later);
    kov::bench::report(state, median(first[0]), floor_ns);
    for (int r = 1; r < kFirst; ++r)
        state.counters["ratio_round" + std::to_string(r)] = median(first[r]) / floor_ns;
    for (int r = 0; r < kFirst; ++r) state.counters["faults_round" + std::to_string(r)] = median(faults[r]);
    state.counters["pool_per_world"] = median(pooled);
}

BENCHMARK(FirstFrames)->Args({1000, 0})->Args({1000, 1})->Iterations(11)->UseManualTime();

}  // namespace
