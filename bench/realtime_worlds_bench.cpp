// Many worlds at 60 fps in real time on one main thread, as a patch would run them: how many
// frames were drawn and how many were dropped (a tick that found its frame still queued).
// The floor is the frames asked for: worlds x 60 x seconds.
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/sched/sched.hpp"
#include "plugin/world/world_object.h"

namespace {

void RealtimeWorlds(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    const double seconds = kov::bench::smoke() ? 0.5 : double(state.range(1));
    kov::bench::smoke_cap(state.range(1), 1) == state.range(1) ? double(state.range(1)) : 0.5;
    kov::bench::Worlds worlds(n, "@size 64 48");
    for (void *w : worlds.all()) object_attr_setlong(w, gensym("fps"), 60);
    kov::bench::idle();
    kov::sched::set_mode(kov::sched::Mode::real_time);
    for (auto _ : state) {
        for (void *w : worlds.all()) object_attr_setlong(w, gensym("enable"), 1);
        kov::sched::run_for(seconds * 1000.0);
        for (void *w : worlds.all()) object_attr_setlong(w, gensym("enable"), 0);
        kov::sched::run_for(50);  // the last ticks find enable off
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
    state.counters["asked"] = asked;
    state.counters["ratio"] = double(frames) / asked;
}

BENCHMARK(RealtimeWorlds)->Args({1000, 30})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
