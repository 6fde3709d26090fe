// A raster frame against the cheapest honest CPU loop of the same job, in the same run: one
// world with a 640 x 480 matrix on its inlet, drawn at width x height and read back into a
// matrix synchronously, against a loop that clears a frame, copies the image into it kept in
// proportion and copies the frame out (bench/floors/cpu_frame_loop.hpp). Alternating batches
// after a warm-up; medians of the batches.
#include <string>

#include "bench/floor.hpp"
#include "bench/floors/cpu_frame_loop.hpp"
#include "bench/host_session.hpp"

namespace {

constexpr int kImageWidth = 640, kImageHeight = 480;

// Arguments: width, height.
void RasterFrameAgainstCpuLoop(benchmark::State &state) {
    kov::bench::start_host();
    const int width = int(state.range(0)), height = int(state.range(1));
    kov::zel::Matrix image(gensym("bench_raster_frame_image"));
    kov::bench::fill_gradient(image, kImageWidth, kImageHeight);
    kov::bench::floors::CpuFrameLoop bare(width, height, image.rgba());
    void *w = kov::bench::make_world("@size " + std::to_string(width) + " " + std::to_string(height) +
                                     " @output_matrix 1 @matrix_mode_async 0");
    kov::bench::show_matrix(w, image);
    symbol *draw = gensym("draw");
    // The warm-up's frames make the window's buffers (their own case, FirstFrames).
    kov::bench::against_floor(
        state, kov::bench::smoke() ? 1 : 2, [&] { kov::bench::send_and_idle(w, draw); },
        [&] { benchmark::DoNotOptimize(bare.frame()); });
    kov::bench::free_world(w);
}

BENCHMARK(RasterFrameAgainstCpuLoop)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
