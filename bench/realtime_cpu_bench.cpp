// What real time costs: 1,000 worlds at 60 fps, 64 x 48, their deadlines spread over the period
// as a script's worlds are, against a bare one-thread clock_nanosleep loop over the very
// deadlines the worlds' clocks had, run in alternation in the same process. CPU is the whole
// process's for the case and the bare thread's for the floor; lateness is how late each firing
// (each wake-up) began.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/floor.hpp"
#include "bench/floors/sleep_loop.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/sched/sched.hpp"
#include "plugin/world/world_object.h"

namespace {

using kov::bench::median;

double cpu_ms(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double p99(const std::vector<double> &v) {
    return kov::bench::percentile(v, 0.99);
}

struct Run {
    double cpu_ms = 0;
    double late_p99_ms = 0;
    uint64_t dropped = 0;
    std::vector<double> deadlines_ms;  // every firing's deadline, in the scheduler's time base
};

world_object *as_world(void *w) {
    return static_cast<world_object *>(w);
}

// The worlds run for seconds; each is enabled a period / n after the one before.
Run run_worlds(kov::bench::Worlds &worlds, double seconds) {
    const std::vector<void *> &all = worlds.all();
    std::vector<uint64_t> coalesced_before;
    for (void *w : all)
        coalesced_before.push_back(kov::sched::qelem_stats(kov::qelem_behind(as_world(w)->qelem)).coalesced);
    const double cpu0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    const double step = 1000.0 / 60.0 / double(all.size());
    for (void *w : all) {
        object_attr_setlong(w, gensym("enable"), 1);
        kov::sched::run_for(step);
    }
    kov::sched::run_for(seconds * 1000.0);
    for (void *w : all) object_attr_setlong(w, gensym("enable"), 0);
    kov::sched::run_for(50);  // the last ticks find enable off
    Run r;
    r.cpu_ms = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    std::vector<double> late;
    for (size_t i = 0; i < all.size(); ++i) {
        kov::sched::Clock *c = kov::clock_behind(as_world(all[i])->clock);
        kov::sched::ClockStats st = kov::sched::clock_stats(c);
        for (size_t k = 0; k < st.deadline_ms.size(); ++k) {
            if (!st.rearmed[k]) continue;  // the firing that found the world disabled
            r.deadlines_ms.push_back(st.deadline_ms[k]);
            late.push_back(st.lateness_ms[k]);
        }
        r.dropped += kov::sched::qelem_stats(kov::qelem_behind(as_world(all[i])->qelem)).coalesced -
                     coalesced_before[i];
    }
    r.late_p99_ms = p99(late);
    std::sort(r.deadlines_ms.begin(), r.deadlines_ms.end());
    return r;
}

// The bare loop over the same deadlines, from the first (deadlines that share a nanosecond are
// one wake).
Run bare_loop(const std::vector<double> &deadlines_ms) {
    const double first = deadlines_ms.empty() ? 0 : deadlines_ms.front();
    std::vector<double> from_first;
    from_first.reserve(deadlines_ms.size());
    for (double d : deadlines_ms) from_first.push_back(d - first);
    kov::bench::floors::SleepLoopRun bare = kov::bench::floors::bare_sleep_loop(from_first);
    Run r;
    r.cpu_ms = bare.cpu_ms;
    r.late_p99_ms = p99(bare.lateness_ms);
    return r;
}

// Each iteration: the worlds for seconds, then the bare loop over their deadlines.
// ratio = CPU of the case / CPU of the floor; late_ratio likewise for the lateness p99.
void RealtimeCpu(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    const double seconds = kov::bench::smoke() ? 0.5 : double(state.range(1));
    kov::sched::set_clock_samples_kept(kov::sched::clock_stats_kept);
    kov::bench::Worlds worlds(n, "@size 64 48");
    kov::sched::set_clock_samples_kept(0);
    for (void *w : worlds.all()) object_attr_setlong(w, gensym("fps"), 60);
    // One frame each first, so that first frames (their own case) are not in the figure.
    for (int i = 0; i < 2; ++i)  // both window buffers
        for (void *w : worlds.all()) kov::bench::send_and_idle(w, gensym("draw"));
    kov::bench::idle();
    kov::sched::set_mode(kov::sched::Mode::real_time);
    std::vector<double> cpu, floor_cpu, late, floor_late;
    uint64_t dropped = 0, firings = 0;
    for (auto _ : state) {
        Run c = run_worlds(worlds, seconds);
        Run f = bare_loop(c.deadlines_ms);
        cpu.push_back(c.cpu_ms);
        floor_cpu.push_back(f.cpu_ms);
        late.push_back(c.late_p99_ms);
        floor_late.push_back(f.late_p99_ms);
        dropped += c.dropped;
        firings += c.deadlines_ms.size();
        kov::sched::reset();  // the next round's statistics start afresh
    }
    kov::sched::set_mode(kov::sched::Mode::virtual_time);
    state.counters["cpu_s"] = median(cpu) / 1e3;
    state.counters["floor_cpu_s"] = median(floor_cpu) / 1e3;
    state.counters["ratio"] = median(floor_cpu) > 0 ? median(cpu) / median(floor_cpu) : 0;
    state.counters["late_p99_ms"] = median(late);
    state.counters["floor_late_p99_ms"] = median(floor_late);
    state.counters["late_ratio"] = median(floor_late) > 0 ? median(late) / median(floor_late) : 0;
    state.counters["dropped"] = double(dropped);
    state.counters["firings"] = double(firings);
}

BENCHMARK(RealtimeCpu)->Args({1000, 20})->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
