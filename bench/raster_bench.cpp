// The raster's loops against the memory operations they amount to: erase against memset,
// a 1:1 blit against memcpy, the window's swap against the copy it replaces, and the
// synchronous read-back of a 640 × 480 texture into a matrix against one memcpy.
#include <cstring>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/render/raster/raster.hpp"

namespace {

using kov::bench::against_floor;
using kov::zel::PixelView;

constexpr long kBatch = 8;

struct Frame {
    explicit Frame(int w, int h) : w(w), h(h), bytes(size_t(w) * size_t(h) * 4, 1) {}
    PixelView view() { return {bytes.data(), w, h, long(w) * 4}; }
    int w, h;
    std::vector<uint8_t> bytes;
};

void Erase(benchmark::State &state) {
    Frame target(int(state.range(0)), int(state.range(1)));
    against_floor(
        state, kBatch,
        [&] {
            kov::render::raster::fill(target.view(), {51, 51, 51, 255});
        },
        [&] {
            std::memset(target.bytes.data(), 51, target.bytes.size());
            benchmark::ClobberMemory();
        });
}

void Blit(benchmark::State &state) {
    Frame target(int(state.range(0)), int(state.range(1))), source(target.w, target.h);
    against_floor(
        state, kBatch, [&] { kov::render::raster::blit(target.view(), source.view(), false); },
        [&] {
            std::memcpy(target.bytes.data(), source.bytes.data(), target.bytes.size());
            benchmark::ClobberMemory();
        });
}

void Swap(benchmark::State &state) {
    kov::bench::start_host();
    long w = state.range(0), h = state.range(1);
    atom rect[4];
    atom_setlong(&rect[0], 0);
    atom_setlong(&rect[1], 0);
    atom_setlong(&rect[2], w);
    atom_setlong(&rect[3], h);
    void *box = kov::make_box("zel.window", rect);
    kov::companions::Window *window = kov::companions::window_of(box);
    window->back();
    Frame copy{int(w), int(h)}, other{int(w), int(h)};
    // A swap is a hundred nanoseconds against a copy of tens of microseconds: a call of the
    // case is kSwaps swaps, so that both are timed over spans the clock resolves, and the
    // figures are per swap.
    constexpr int kSwaps = 256;
    against_floor(
        state, kBatch,
        [&] {
            for (int i = 0; i < kSwaps; ++i) window->swap();
        },
        [&] {
            std::memcpy(copy.bytes.data(), other.bytes.data(), copy.bytes.size());
            benchmark::ClobberMemory();
        },
        {.case_ops = kSwaps});
    object_free(box);
}

// What the plug-in does for a synchronous matrix frame: shape the matrix like the texture,
// then ask it to copy the texture in.
void SyncReadBack(benchmark::State &state) {
    kov::bench::start_host();
    int w = int(state.range(0)), h = int(state.range(1));
    symbol *texture_name = gensym("bench_readback_texture");
    auto texture = std::make_unique<kov::zel::Texture>(texture_name, w, h);
    void *mx = zel_object_new_imp(gensym("zel_matrix"), gensym("bench_readback_matrix"), nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr);
    atom name;
    atom_setsym(&name, texture_name);
    Frame copy(w, h);
    against_floor(
        state, kBatch,
        [&] {
            matrix_info info{};
            zel_object_method_imp(mx, _zel_sym_getinfo, &info, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
            info.type = _zel_sym_char;
            info.dimcount = 2;
            info.dim[0] = w;
            info.dim[1] = h;
            info.planecount = 4;
            zel_object_method_imp(mx, _zel_sym_setinfo, &info, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr);
            object_method_typed(mx, gensym("zel_gl_texture"), 1, &name, nullptr);
        },
        [&] {
            std::memcpy(copy.bytes.data(), texture->pixels().data(), copy.bytes.size());
            benchmark::ClobberMemory();
        });
    zel_object_free(mx);
}

void Sizes(benchmark::internal::Benchmark *b) {
    b->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->UseManualTime();
}

BENCHMARK(Erase)->Apply(Sizes);
BENCHMARK(Blit)->Apply(Sizes);
// The floor's copies are not in the manual time, which counts the case's swaps alone: a fixed
// count of batches keeps them from running for many seconds.
BENCHMARK(Swap)->Apply(Sizes)->Iterations(200);
BENCHMARK(SyncReadBack)->Args({640, 480})->UseManualTime();

}  // namespace
