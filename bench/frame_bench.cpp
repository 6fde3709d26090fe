// Frames: one world against the companion calls its frame makes, made directly; the cost of
// a world's frame as the patch grows, against one world alone and on gl against a bare loop over
// as many framebuffers; a synchronous 640 × 480 matrix frame against one copy
// of the frame. Each on the raster (first argument 0) and on OpenGL (1).
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/render/gl/floors/bare_framebuffer_loop.hpp"
#include "kovhost/render/gl/floors/bare_framebuffers.hpp"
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

// One frame of every world (each "draw" queued, then the queue run), per world, every world
// showing the same 64 x 48 image on its inlet, so that each frame draws. On the raster against
// one world alone, measured in the same function before the others are made. On gl against the
// bare loop over as many framebuffers of the worlds' size, each cleared and drawn with one
// textured quad, per framebuffer, in alternating batches; each round ends with the device waited
// for, as the floor's does, and one_world_ratio is against one world alone.
void FramePerWorld(benchmark::State &state) {
    BackToRaster back;
    if (!use_renderer_of(state)) return;
    const bool gl = state.range(0) != 0;
    const long n = kov::bench::smoke_cap(state.range(1));
    kov::zel::Matrix image(gensym("bench_frame_per_world_image"));
    kov::bench::fill_gradient(image, 64, 48);
    symbol *draw = gensym("draw");
    auto show_image = [&](const kov::bench::Worlds &worlds) {
        for (void *w : worlds.all()) kov::bench::show_matrix(w, image);
    };
    auto frame_of_all = [&](const kov::bench::Worlds &worlds) {
        for (void *w : worlds.all()) typedmess(w, draw, 0, nullptr);
        kov::sched::run_idle();
        if (gl) kov::render::gl::floors::wait_for_current_device();
    };
    std::vector<double> alone;
    {
        kov::bench::Worlds one(1, "@size 64 48");
        show_image(one);
        // Warm-up: a window makes its back buffer in its first frame and its front one in the
        // second; those frames are their own case (FirstFrames).
        frame_of_all(one);
        frame_of_all(one);
        for (int i = 0; i < 15; ++i) alone.push_back(ns_per_call([&] { frame_of_all(one); }, 64));
    }
    kov::bench::Worlds many(n, "@size 64 48");
    show_image(many);
    frame_of_all(many);
    frame_of_all(many);
    // A gl world's frame is a hundred times a raster one's here (the device's work is in it).
    const long rounds = std::max(1L, (gl ? 200 : 2000) / n);
    if (gl) {
        kov::render::gl::floors::BareFramebufferLoop bare(int(n), 64, 48);
        if (!bare.error().empty()) {
            state.SkipWithError(bare.error().c_str());
            return;
        }
        against_floor(
            state, rounds, [&] { frame_of_all(many); }, [&] { bare.round(); },
            {.case_ops = double(n), .floor_ops = double(n)});
        state.counters["one_world_ns"] = kov::bench::median(alone);
        state.counters["one_world_ratio"] =
            kov::bench::ratio_of(state.counters["case_ns"], kov::bench::median(alone));
        return;
    }
    std::vector<double> per_world;
    for (auto _ : state) {
        double ns = ns_per_call([&] { frame_of_all(many); }, rounds);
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
BENCHMARK(FramePerWorld)->ArgsProduct({{0, 1}, {1, 10, 100, 1000}})->Iterations(15)->UseManualTime();
BENCHMARK(SyncMatrixFrame)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
