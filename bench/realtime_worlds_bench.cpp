// Many worlds at 60 fps in real time on one main thread, as a patch would run them: how many
// frames were drawn and how many were dropped (a tick that found its frame still queued).
// The floor is the frames asked for: worlds x 60 x seconds. Once in the bench host (nothing
// printed), once through `kovhost run --realtime --stats`, which prints every frame's outlet
// line into a pipe that this process reads.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "bench/kovhost_child.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/sched/sched.hpp"
#include "plugin/world/world_object.h"

namespace {

uint64_t dropped_so_far(const kov::bench::Worlds &worlds) {
    uint64_t dropped = 0;
    for (void *w : worlds.all())
        dropped +=
            kov::sched::qelem_stats(kov::qelem_behind(static_cast<world_object *>(w)->qelem)).coalesced;
    return dropped;
}

// Every world is enabled at the same moment, so the first second also holds each world's first
// frame, which makes its buffers: dropped_after_1s is the run once they are made.
void RealtimeWorlds(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    const double seconds = kov::bench::smoke() ? 0.5 : double(state.range(1));
    const double first = std::min(1.0, seconds / 2);
    kov::bench::Worlds worlds(n, "@size 64 48");
    for (void *w : worlds.all()) object_attr_setlong(w, gensym("fps"), 60);
    kov::bench::idle();
    kov::sched::set_mode(kov::sched::Mode::real_time);
    uint64_t after_1s = 0;
    for (auto _ : state) {
        for (void *w : worlds.all()) object_attr_setlong(w, gensym("enable"), 1);
        kov::sched::run_for(first * 1000.0);
        const uint64_t at_1s = dropped_so_far(worlds);
        kov::sched::run_for((seconds - first) * 1000.0);
        for (void *w : worlds.all()) object_attr_setlong(w, gensym("enable"), 0);
        kov::sched::run_for(50);  // the last ticks find enable off
        after_1s += dropped_so_far(worlds) - at_1s;
    }
    uint64_t frames = 0, dropped = 0;
    for (void *w : worlds.all()) {
        kov::sched::QelemStats q =
            kov::sched::qelem_stats(kov::qelem_behind(static_cast<world_object *>(w)->qelem));
        frames += q.runs;
        dropped += q.coalesced;
    }
    kov::sched::set_mode(kov::sched::Mode::virtual_time);
    const double asked = double(n) * 60.0 * seconds * double(state.iterations());
    state.counters["frames"] = double(frames);
    state.counters["dropped"] = double(dropped);
    state.counters["dropped_after_1s"] = double(after_1s);
    state.counters["asked"] = asked;
    state.counters["ratio"] = double(frames) / asked;
}

BENCHMARK(RealtimeWorlds)->Args({1000, 20})->Iterations(1)->Unit(benchmark::kSecond);

// The same patch as a script of `new`, `set fps` and `send 1` lines per world and one `run`,
// through the kovhost command: each world starts as its lines are read, and the figures are
// the sums of the --stats lines.
void RealtimeWorldsThroughRun(benchmark::State &state) {
    const long n = kov::bench::smoke_cap(state.range(0));
    const double seconds = kov::bench::smoke() ? 0.5 : double(state.range(1));
    std::string script;
    for (long i = 0; i < n; ++i) {
        const std::string w = "w" + std::to_string(i);
        script += "new " + w + " zel.world @size 64 48\nset " + w + " fps 60\nsend " + w + " 1\n";
    }
    script += "run " + std::to_string(long(seconds * 1000)) + "ms\n";
    kov::bench::RunStats sum;
    for (auto _ : state) sum = kov::bench::run_kovhost_script(script, "--realtime --stats --renderer raster");
    const double asked = double(n) * 60.0 * seconds;
    state.counters["frames"] = double(sum.frames);
    state.counters["dropped"] = double(sum.dropped);
    state.counters["lines"] = double(sum.lines);
    state.counters["asked"] = asked;
    state.counters["ratio"] = double(sum.frames) / asked;
    state.counters["boxes"] = double(sum.boxes);
}

BENCHMARK(RealtimeWorldsThroughRun)->Args({1000, 20})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
