// The frame of one world as the patch around it grows: the same world's frame with N - 1 other
// worlds alive (their windows, renderers, nodes and corner-pins included) against its frame
// alone. Each iteration measures it alone, makes the others, measures it again among them and
// frees them, so both figures come from the same stretch of the run.
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"

namespace {

using kov::bench::ns_per_call;

void FrameOfOneAmongWorlds(benchmark::State &state) {
    kov::bench::start_host();
    const long others = kov::bench::smoke_cap(state.range(0)) - 1;
    void *w = kov::bench::make_world("@size 64 48");
    symbol *draw = gensym("draw");
    auto frame = [&] { kov::bench::send_and_idle(w, draw); };
    frame();  // the first frame arms the physics world once
    constexpr long kBatch = 5000;
    std::vector<double> alone, among;
    for (auto _ : state) {
        alone.push_back(ns_per_call(frame, kBatch));
        {
            kov::bench::Worlds rest(others, "@size 64 48");
            for (void *o : rest.all()) kov::bench::send_and_idle(o, draw);  // every world has drawn once
            frame();  // and this one again since, as it had before it was measured alone
            double ns = ns_per_call(frame, kBatch);
            among.push_back(ns);
            state.SetIterationTime(ns * double(kBatch) * 1e-9);
        }
    }
    kov::bench::report(state, kov::bench::median(among), kov::bench::median(alone));
    kov::bench::free_world(w);
}

BENCHMARK(FrameOfOneAmongWorlds)->Arg(500)->Iterations(15)->UseManualTime();

}  // namespace
