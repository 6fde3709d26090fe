// Many GL worlds that draw, against the bare loop of the same job: n worlds of 64 x 48, each
// showing the same 64 x 48 image on its inlet, one frame of every world (each "draw" queued,
// then the queue run, then the device waited for), per world, against a bare EGL + libepoxy loop
// over n framebuffers of 64 x 48, each cleared and drawn with one textured quad, then waited for,
// per framebuffer; alternating batches. (FramePerWorld's worlds draw nothing, which on gl makes
// no device work at all.) one_world_ratio: against the frame of one such world, made beside them
// and drawn in its own batch of each iteration.
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/render/gl/floors/bare_framebuffer_loop.hpp"
#include "kovhost/render/gl/floors/bare_framebuffers.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

using kov::companions::RendererKind;
using kov::companions::use_renderer;

void GlWorldsAgainstBareFramebuffers(benchmark::State &state) {
    kov::bench::start_host();
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    const long n = kov::bench::smoke_cap(state.range(0));
    kov::render::gl::floors::BareFramebufferLoop bare(int(n), 64, 48);
    if (!bare.error().empty()) {
        state.SkipWithError(bare.error().c_str());
        use_renderer(RendererKind::raster);
        return;
    }
    {
        kov::zel::Matrix image(gensym("bench_gl_worlds_image"));
        kov::bench::fill_gradient(image, 64, 48);
        kov::bench::Worlds one(1, "@size 64 48"), many(n, "@size 64 48");
        for (const kov::bench::Worlds *worlds : {&one, &many})
            for (void *w : worlds->all()) kov::bench::show_matrix(w, image);
        symbol *draw = gensym("draw");
        auto frame_of_all = [&](const kov::bench::Worlds &worlds) {
            for (void *w : worlds.all()) typedmess(w, draw, 0, nullptr);
            kov::sched::run_idle();
            kov::render::gl::floors::wait_for_current_device();
        };
        // Each iteration: the floor, the n worlds and the one world, a few hundred frames each,
        // after a warm-up whose first rounds make the windows' buffers (their own case,
        // GlFirstFrames).
        const long rounds = std::max(1L, 200 / n), alone_rounds = 64;
        for (int i = 0; i < 2; ++i) {
            bare.round();
            frame_of_all(many);
            frame_of_all(one);
        }
        std::vector<double> cases, floors, alone;
        for (auto _ : state) {
            floors.push_back(kov::bench::ns_per_call([&] { bare.round(); }, rounds) / double(n));
            const double ns = kov::bench::ns_per_call([&] { frame_of_all(many); }, rounds);
            cases.push_back(ns / double(n));
            alone.push_back(kov::bench::ns_per_call([&] { frame_of_all(one); }, alone_rounds));
            state.SetIterationTime(ns * double(rounds) * 1e-9);
        }
        kov::bench::report(state, kov::bench::median(cases), kov::bench::median(floors));
        state.counters["one_world_ns"] = kov::bench::median(alone);
        state.counters["one_world_ratio"] =
            kov::bench::ratio_of(kov::bench::median(cases), kov::bench::median(alone));
    }
    use_renderer(RendererKind::raster);
}

BENCHMARK(GlWorldsAgainstBareFramebuffers)->Arg(1)->Arg(100)->Arg(1000)->Iterations(15)->UseManualTime();

}  // namespace
