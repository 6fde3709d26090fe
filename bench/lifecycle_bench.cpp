// Making and freeing worlds: one create+free with 0, 100 or 1,000 others live against the
// same with none live; closing a patch of 1,000 worlds against a bare free of the same host
// objects (and, as a figure, 1,000 frees of a lone world);
// the heap a live world keeps, and what 10,000 create/free cycles leave behind.
#include <malloc.h>

#include <chrono>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/mem/line_aligned.hpp"
#include "kovhost/mem/object_arena.hpp"

namespace {

using kov::bench::median;
using kov::bench::ns_per_call;

void create_free() {
    kov::bench::free_world(kov::bench::make_world());
}

void CreateFree(benchmark::State &state) {
    kov::bench::start_host();
    const long live = kov::bench::smoke_cap(state.range(0));
    create_free();
    std::vector<double> alone, here;
    for (int i = 0; i < 15; ++i) alone.push_back(ns_per_call(create_free, 8));
    kov::bench::Worlds others(live, "");
    for (auto _ : state) {
        double ns = ns_per_call(create_free, 8);
        here.push_back(ns);
        state.SetIterationTime(ns * 8 * 1e-9);
    }
    kov::bench::report(state, median(here), median(alone));
}

// The sizes of the host objects and plug-in records a world is made of, in the order made.
std::vector<size_t> *recorded_sizes = nullptr;
void record_size(size_t size) {
    recorded_sizes->push_back(size);
}

std::vector<size_t> sizes_of_a_world() {
    std::vector<size_t> sizes;
    recorded_sizes = &sizes;
    kov::observe_line_aligned(record_size);
    void *w = kov::bench::make_world();
    kov::observe_line_aligned(nullptr);
    recorded_sizes = nullptr;
    kov::bench::free_world(w);
    return sizes;
}

// Freeing 1,000 worlds in a row (the time shown is the whole close), against the floor: the
// same number of blocks of the same sizes from the same allocator, freed with nothing else
// done (no destructor, no table, no hook), the newest world's first, as the close goes. What
// the ratio holds is the objects' own teardown and every table that forgets them. The ratio
// to 1,000 frees of a world with nothing else live is a figure of its own.
void ClosePatch(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    const std::vector<size_t> sizes = sizes_of_a_world();
    std::vector<double> closes, bare_frees, lone_frees;
    std::vector<void *> blocks;
    blocks.reserve(sizes.size() * size_t(n));
    for (auto _ : state) {
        double lone = 0;
        for (int i = 0; i < 100; ++i) {
            void *w = kov::bench::make_world();
            auto start = std::chrono::steady_clock::now();
            kov::bench::free_world(w);
            lone +=
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        }
        lone_frees.push_back(lone / 100 * double(n));

        for (long i = 0; i < n; ++i)
            for (size_t size : sizes) blocks.push_back(kov::line_aligned_alloc(size, true));
        auto bare_start = std::chrono::steady_clock::now();
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) kov::line_aligned_free(*it);
        bare_frees.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - bare_start).count());
        blocks.clear();

        std::vector<void *> worlds;
        for (long i = 0; i < n; ++i) worlds.push_back(kov::bench::make_world());
        auto start = std::chrono::steady_clock::now();
        for (auto it = worlds.rbegin(); it != worlds.rend(); ++it) object_free(*it);
        kov::bench::idle();
        double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        closes.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    kov::bench::report(state, median(closes), median(bare_frees));
    state.counters["blocks_per_world"] = double(sizes.size());
    state.counters["lone_frees_ns"] = median(lone_frees);
    state.counters["ratio_to_lone_frees"] = median(closes) / median(lone_frees);
}

// What malloc has handed out and not had back, and the object arena's blocks in use.
size_t heap_in_use() {
    return mallinfo2().uordblks + kov::object_arena().in_use();
}

// Heap held per live world that has drawn nothing (so holds no pixel buffers), against the
// same count of worlds made with @size 64 48 @rect 0 0 64 48: the figure must not depend on
// the creation arguments. ratio = with arguments / without.
void HeapPerWorld(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    std::vector<double> plain, sized;
    for (auto _ : state) {
        for (auto [args, out] : {std::pair{"", &plain}, {"@size 64 48 @rect 0 0 64 48", &sized}}) {
            size_t before = heap_in_use();
            {
                kov::bench::Worlds worlds(n, args);
                out->push_back(double(heap_in_use() - before) / double(n));
            }
        }
    }
    state.counters["bytes_per_world"] = median(plain);
    state.counters["bytes_per_sized_world"] = median(sized);
    state.counters["ratio"] = median(sized) / median(plain);
}

// The heap after 10,000 create/free cycles minus the heap after the first 100.
void HeapAfterCycles(benchmark::State &state) {
    kov::bench::start_host();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) create_free();
        malloc_trim(0);
        double after_100 = double(heap_in_use());
        for (long i = 100, end = kov::bench::smoke_cap(10000, 1000); i < end; ++i) create_free();
        malloc_trim(0);
        double after_10000 = double(heap_in_use());
        state.counters["heap_after_100"] = after_100;
        state.counters["growth_bytes"] = after_10000 - after_100;
    }
}

BENCHMARK(CreateFree)->Arg(0)->Arg(100)->Arg(1000)->UseManualTime();
BENCHMARK(ClosePatch)->Arg(1000)->Iterations(9)->UseManualTime();
BENCHMARK(HeapPerWorld)->Arg(1000)->Iterations(1);
BENCHMARK(HeapAfterCycles)->Iterations(1);

}  // namespace
