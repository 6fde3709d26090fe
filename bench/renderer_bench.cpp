// The two renderers against each other: a world's frame drawn with OpenGL (llvmpipe without a
// GPU) against the same frame drawn by the raster, at 640 × 480 and 1920 × 1080; and the
// asynchronous read-back of each frame into a matrix against the synchronous copy, on each
// renderer. Each pair is two worlds made alike, one drawn only by each side, so neither side
// pays for moving pixels between the CPU and the device.
#include <string>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"

namespace {

using kov::bench::against_floor;
using kov::companions::RendererKind;
using kov::companions::use_renderer;

constexpr long kBatch = 4;

// A 256 × 256 gradient on the world's inlet, drawn letterboxed into the frame each time.
constexpr int kBoard = 256;

// One frame of a world with texture output (the node captures, the output corner-pin shows
// the capture in the window) on gl against the same on the raster: a figure of two kinds of
// work (figure_gl_over_raster), not a ratio to a floor, as it does not carry across machines.
void FrameGlAgainstRaster(benchmark::State &state) {
    kov::bench::start_host();
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    const std::string args = "@size " + std::to_string(state.range(0)) + " " +
                             std::to_string(state.range(1)) + " @output_texture 1";
    symbol *draw = gensym("draw");
    kov::zel::Matrix board(gensym("bench_board"));
    kov::bench::fill_gradient(board, kBoard, kBoard);
    void *on_gl = kov::bench::make_world(args);
    kov::bench::show_matrix(on_gl, board);
    kov::bench::send_and_idle(on_gl, draw);
    use_renderer(RendererKind::raster);
    void *on_raster = kov::bench::make_world(args);
    kov::bench::show_matrix(on_raster, board);
    kov::bench::send_and_idle(on_raster, draw);
    against_floor(
        state, kBatch,
        [&] {
            use_renderer(RendererKind::gl);
            kov::bench::send_and_idle(on_gl, draw);
        },
        [&] {
            use_renderer(RendererKind::raster);
            kov::bench::send_and_idle(on_raster, draw);
        });
    kov::bench::report_figure(state, "figure_gl_over_raster");
    use_renderer(RendererKind::gl);
    kov::bench::free_world(on_gl);
    use_renderer(RendererKind::raster);
    kov::bench::free_world(on_raster);
}

// One frame of a world sending a matrix through the asynchronous read-back (the case) against
// one sending it by synchronous copy (the floor), on the renderer given by the first argument
// (0 raster, 1 gl).
void ReadBackAsyncAgainstSync(benchmark::State &state) {
    kov::bench::start_host();
    const RendererKind kind = state.range(0) != 0 ? RendererKind::gl : RendererKind::raster;
    if (std::string why = use_renderer(kind); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    const std::string size = "@size " + std::to_string(state.range(1)) + " " + std::to_string(state.range(2));
    symbol *draw = gensym("draw");
    kov::zel::Matrix board(gensym("bench_board"));
    kov::bench::fill_gradient(board, kBoard, kBoard);
    void *async = kov::bench::make_world(size + " @output_matrix 1 @matrix_mode_async 1");
    void *sync = kov::bench::make_world(size + " @output_matrix 1 @matrix_mode_async 0");
    for (void *w : {async, sync}) {
        kov::bench::show_matrix(w, board);
        kov::bench::send_and_idle(w, draw);
        kov::bench::send_and_idle(w, draw);
    }
    against_floor(
        state, kBatch, [&] { kov::bench::send_and_idle(async, draw); },
        [&] { kov::bench::send_and_idle(sync, draw); });
    kov::bench::free_world(async);
    kov::bench::free_world(sync);
    use_renderer(RendererKind::raster);
}

BENCHMARK(FrameGlAgainstRaster)->Args({640, 480})->Args({1920, 1080})->UseManualTime();
BENCHMARK(ReadBackAsyncAgainstSync)
    ->Args({0, 640, 480})
    ->Args({0, 1920, 1080})
    ->Args({1, 640, 480})
    ->Args({1, 1920, 1080})
    ->UseManualTime();

}  // namespace
