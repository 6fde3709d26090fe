// A GL window's first frames against the bare floor of what they must do: make a framebuffer of
// the window's size and clear it. n worlds of 64 x 48 are made on gl and drawn round after round
// (a frame of every world, then the device waited for); each of the first two rounds, per world,
// against n bare framebuffers made and cleared in a context of their own, per framebuffer, in
// the same iteration. later_ns: a steady round (rounds 8-15), per world, for scale.
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/render/gl/floors/bare_framebuffers.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

using kov::bench::median;
using kov::companions::RendererKind;
using kov::companions::use_renderer;
using kov::render::gl::floors::BareFramebuffers;
using kov::render::gl::floors::wait_for_current_device;

void GlFirstFrames(benchmark::State &state) {
    kov::bench::start_host();
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    BareFramebuffers bare;
    if (!bare.error().empty()) {
        state.SkipWithError(bare.error().c_str());
        use_renderer(RendererKind::raster);
        return;
    }
    const long n = kov::bench::smoke_cap(state.range(0));
    symbol *draw = gensym("draw");
    constexpr int kLaterFrom = 8, kLaterTo = 16;
    std::vector<double> round0, round1, later, floors;
    for (auto _ : state) {
        floors.push_back(kov::bench::ns_per_call([&] { bare.make_and_clear(int(n), 64, 48); }, 1) /
                         double(n));
        bare.release();
        kov::bench::Worlds worlds(n, "@size 64 48");
        auto round = [&] {
            for (void *w : worlds.all()) typedmess(w, draw, 0, nullptr);
            kov::sched::run_idle();
            wait_for_current_device();
        };
        std::vector<double> these;
        for (int r = 0; r < kLaterTo; ++r) {
            const double ns = kov::bench::ns_per_call(round, 1) / double(n);
            if (r == 0) round0.push_back(ns);
            if (r == 1) round1.push_back(ns);
            if (r >= kLaterFrom) these.push_back(ns);
        }
        later.push_back(median(these));
        state.SetIterationTime(round0.back() * double(n) * 1e-9);
    }
    kov::bench::report(state, median(round0), median(floors));
    state.counters["ratio_round1"] = median(round1) / median(floors);
    state.counters["later_ns"] = median(later);
    use_renderer(RendererKind::raster);
}

BENCHMARK(GlFirstFrames)->Arg(1000)->Iterations(5)->UseManualTime();

}  // namespace
