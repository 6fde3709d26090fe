// A GL frame against the bare EGL loop of the same job, in the same run: one world with a
// 640 x 480 matrix on its inlet, drawn at width x height and read back into a matrix,
// synchronously or asynchronously, against the bare program that clears, draws one textured
// quad from a 640 x 480 texture and reads the frame back the same way. Wall time and the
// process's CPU time (llvmpipe's threads included) per frame, in alternating batches after a
// warm-up; medians of the batches.
#include <time.h>

#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/render/gl/floors/bare_gl_loop.hpp"

namespace {

using kov::bench::median;
using kov::companions::RendererKind;
using kov::companions::use_renderer;

double process_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Cost {
    double wall_ns, cpu_ns;  // per call
};

template <class F>
Cost cost_per_call(F &&f, long n) {
    const double cpu0 = process_cpu_ns();
    const double wall = kov::bench::ns_per_call(f, n);
    return {wall, (process_cpu_ns() - cpu0) / double(n)};
}

void fill_board(kov::zel::Matrix &m) {
    m.set_rgba(640, 480);
    kov::zel::PixelView v = m.rgba();
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            uint8_t *p = v.at(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 128, p[3] = 255;
        }
}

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
    fill_board(board);
    void *w = kov::bench::make_world("@size " + std::to_string(width) + " " + std::to_string(height) +
                                     " @output_matrix 1 @matrix_mode_async " + (async ? "1" : "0"));
    atom name;
    atom_setsym(&name, board.name());
    typedmess(w, gensym("zel_matrix"), 1, &name);
    kov::bench::idle();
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
    for (int i = 0; i < 8; ++i) {
        run_case();
        run_floor();
    }
    const long batch = kov::bench::smoke() ? 1 : 8;
    std::vector<double> wall, cpu, floor_wall, floor_cpu;
    for (auto _ : state) {
        Cost f = cost_per_call(run_floor, batch);
        Cost c = cost_per_call(run_case, batch);
        floor_wall.push_back(f.wall_ns);
        floor_cpu.push_back(f.cpu_ns);
        wall.push_back(c.wall_ns);
        cpu.push_back(c.cpu_ns);
        state.SetIterationTime(c.wall_ns * double(batch) * 1e-9);
    }
    kov::bench::report(state, median(wall), median(floor_wall));
    state.counters["cpu_ns"] = median(cpu);
    state.counters["floor_cpu_ns"] = median(floor_cpu);
    state.counters["cpu_ratio"] = median(floor_cpu) > 0 ? median(cpu) / median(floor_cpu) : 0;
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
