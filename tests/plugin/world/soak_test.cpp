// The soak: 10,000 create/free cycles of a world with its clock running, a frame queued and
// its window shown leave the live heap where it was after the first 100.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kovhost/api/classes.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/mem/object_arena.hpp"
#include "kovhost/sched/sanitizers.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

#ifdef KOV_ASAN
// The sanitizer's own count: under it, malloc's figures stay empty.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kov::test {
namespace {

// Bytes the allocator has handed out and not had back, the object arena's blocks in use, and
// what the pixel buffers' pool has mapped (asked first: the pool's first use makes it, on the
// heap).
size_t heap_in_use() {
    const size_t held = big_buffer_pool().stats().mapped + object_arena().in_use();
#ifdef KOV_ASAN
    return __sanitizer_get_current_allocated_bytes() + held;
#else
    return mallinfo2().uordblks + held;
#endif
}

using WorldSoak = WorldTest;

TEST_F(WorldSoak, TenThousandCyclesKeepTheHeapFlat) {
    const int kCycles = std::getenv("KOV_SOAK_CYCLES") ? std::atoi(std::getenv("KOV_SOAK_CYCLES")) : 10000;
    trace::set_enabled(false);  // the trace would keep every line
    put_patcher_entry(gensym("##plugdevice##"));
    auto cycle = [&] {
        void *w = make("zel.world", {A("@enable"), A(1), A("@rect"), A(0), A(0), A(80), A(60)});
        ASSERT_NE(w, nullptr);
        send(w, "bang");       // a frame queued
        sched::run_for(20.0);  // the clock fires, frames are drawn, the window is shown
        free_box(w);
        idle();
    };
    for (int i = 0; i < 100; ++i) cycle();
    const size_t after_100 = heap_in_use();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 100; i < kCycles; ++i) cycle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t after_all = heap_in_use();
    std::printf("heap after 100 cycles %zu bytes, after %d %zu bytes (%+lld), %.1f s\n", after_100, kCycles,
                after_all, static_cast<long long>(after_all) - static_cast<long long>(after_100), seconds);
    // One world at a time: within 1 KiB of where 100 cycles left it.
    EXPECT_LE(after_all, after_100 + 1024);
    EXPECT_TRUE(take_console().empty());
}

}  // namespace
}  // namespace kov::test
