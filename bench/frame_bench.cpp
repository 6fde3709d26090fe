// Frames: one world against the companion calls its frame makes, made directly; the cost of
// a world's frame as the patch grows; a synchronous 640 × 480 matrix frame against one copy
// of the frame. Each on the raster (first argument 0) and on OpenGL (1).
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/sched/sched.hpp"
#include "plugin/world/world_object.h"

namespace {

using kov::bench::against_floor;
using kov::bench::ns_per_call;

world_object *rec(void *box) {
    return static_cast<world_object *>(box);
}

// Draws with the renderer the case's first argument names; false (the case skipped) when
// OpenGL can't start here.
bool use_renderer_of(benchmark::State &state) {
    kov::bench::start_host();
    const auto kind =
        state.range(0) != 0 ? kov::companions::RendererKind::gl : kov::companions::RendererKind::raster;
    if (std::string why = kov::companions::use_renderer(kind); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return false;
    }
    return true;
}

// Whatever a case chose, the next one starts on the raster, the library's default.
struct BackToRaster {
    ~BackToRaster() { kov::companions::use_renderer(kov::companions::RendererKind::raster); }
};

void call(void *x, symbol *sel) {
    zel_object_method_imp(x, sel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A world's frame ("draw", delivered on low) against the calls it makes on its own
// companions, posted to low the same way: the renderer's erase and drawswap (the window's
// swap notification reaches the world in both), the node's final-pass query and the error
// object set and cleared.
void FrameOfOneWorld(benchmark::State &state) {
    BackToRaster back;
    if (!use_renderer_of(state)) return;
    void *w = kov::bench::make_world("@size 64 48");
    world_object *x = rec(w);
    symbol *draw = gensym("draw"), *erase = gensym("erase"), *drawswap = gensym("drawswap"),
           *finalpass = gensym("getfinalpassoutname");
    kov::bench::send_and_idle(w, draw);  // the first frame arms the physics world once
    against_floor(
        state, 64, [&] { kov::bench::send_and_idle(w, draw); },
        [&] {
            kov::sched::post_low(nullptr, [&] {
                kov_zel_ob3d_seterrorob(x);
                call(x->render, erase);
                call(x->render, drawswap);
                call(x->node, finalpass);
                kov_zel_ob3d_seterrorob(nullptr);
            });
            kov::sched::run_idle();
        });
    kov::bench::free_world(w);
}

// One frame of every world (each "draw" queued, then the queue run), per world, against the
// frame of one world drawn again and again beside them. The two run in alternating batches of
// about 1,000 frames each, so both see the same machine, and the figures are the medians of
// the batches: what the ratio shows is what grows with the number of worlds a round walks
// (each world's state cold by the time the round comes back to it), not the load of the moment.
void FramePerWorld(benchmark::State &state) {
    BackToRaster back;
    if (!use_renderer_of(state)) return;
    const long n = kov::bench::smoke_cap(state.range(1));
    symbol *draw = gensym("draw");
    auto frame_of_all = [&](const std::vector<void *> &worlds) {
        for (void *w : worlds) typedmess(w, draw, 0, nullptr);
        kov::sched::run_idle();
    };
    kov::bench::Worlds one(1, "@size 64 48"), many(n, "@size 64 48");
    // Warm-up: a window makes its back buffer in its first frame and its front one in the
    // second; those frames are their own case (FirstFrames).
    for (int i = 0; i < 2; ++i) {
        frame_of_all(one.all());
        frame_of_all(many.all());
    }
    constexpr long kFramesPerBatch = 1000;
    const long rounds = std::max(1L, kFramesPerBatch / n);
    std::vector<double> alone, per_world;
    for (auto _ : state) {
        alone.push_back(ns_per_call([&] { frame_of_all(one.all()); }, kFramesPerBatch));
        const double ns = ns_per_call([&] { frame_of_all(many.all()); }, rounds);
        per_world.push_back(ns / double(n));
        state.SetIterationTime(ns * double(rounds) * 1e-9);
    }
    kov::bench::report(state, kov::bench::median(per_world), kov::bench::median(alone));
}

// A 640 × 480 world sending a matrix by synchronous copy, each frame, against one memcpy of
// the frame's bytes. On gl a figure, not a ratio: a device's frame against a CPU copy (the GL
// frame's floor is the bare EGL loop, GlFrameAgainstBareLoop).
void SyncMatrixFrame(benchmark::State &state) {
    BackToRaster back;
    if (!use_renderer_of(state)) return;
    void *w = kov::bench::make_world("@output_matrix 1 @matrix_mode_async 0");
    symbol *draw = gensym("draw");
    kov::bench::send_and_idle(w, draw);
    std::vector<uint8_t> a(640 * 480 * 4, 1), b(640 * 480 * 4, 2);
    against_floor(
        state, 8, [&] { kov::bench::send_and_idle(w, draw); },
        [&] {
            std::memcpy(a.data(), b.data(), a.size());
            benchmark::ClobberMemory();
        });
    if (state.range(0) != 0) kov::bench::report_figure(state, "figure_gl_over_memcpy");
    kov::bench::free_world(w);
}

BENCHMARK(FrameOfOneWorld)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(FramePerWorld)->ArgsProduct({{0, 1}, {1, 10, 100, 1000}})->Iterations(31)->UseManualTime();
BENCHMARK(SyncMatrixFrame)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
