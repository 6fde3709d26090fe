// A GL frame against the bare EGL loop of the same job, in the same run: one world with a
// 640 x 480 matrix on its inlet, drawn at width x height and read back into a matrix,
// synchronously or asynchronously, against the bare program that clears, draws one textured
// quad from a 640 x 480 texture and reads the frame back the same way. Wall time and the
// process's CPU time (llvmpipe's threads included) per frame, in alternating batches after a
// warm-up; medians of the batches.
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/render/gl/floors/bare_gl_loop.hpp"

namespace {

using kov::companions::RendererKind;
using kov::companions::use_renderer;

// Arguments: async (0 or 1), width, height.
void GlFrameAgainstBareLoop(benchmark::State &state) {
    kov::bench::start_host();
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    const bool async = state.range(0) != 0;
    const int width = int(state.range(1)), height = int(state.range(2));
    kov::render::gl::floors::BareGlLoop bare(width, height);
    if (!bare.error().empty()) {
        state.SkipWithError(bare.error().c_str());
        use_renderer(RendererKind::raster);
        return;
    }
    kov::zel::Matrix board(gensym("bench_floor_board"));
    kov::bench::fill_gradient(board, 640, 480);
    void *w = kov::bench::make_world("@size " + std::to_string(width) + " " + std::to_string(height) +
                                     " @output_matrix 1 @matrix_mode_async " + (async ? "1" : "0"));
    kov::bench::show_matrix(w, board);
    symbol *draw = gensym("draw");
    std::vector<uint8_t> out;
    auto run_case = [&] { kov::bench::send_and_idle(w, draw); };
    auto run_floor = [&] {
        if (async)
            bare.frame_async(out);
        else
            bare.frame_sync(out);
    };
    // Warm-up, not measured: first frames make buffers and compile shaders (their own cases).
    kov::bench::against_floor(state, kov::bench::smoke() ? 1 : 8, run_case, run_floor,
                              {.warmup = 1, .cpu = true});
    kov::bench::free_world(w);
    use_renderer(RendererKind::raster);
}

BENCHMARK(GlFrameAgainstBareLoop)
    ->ArgsProduct({{0, 1}, {640}, {480}})
    ->ArgsProduct({{0, 1}, {1920}, {1080}})
    ->Iterations(25)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
