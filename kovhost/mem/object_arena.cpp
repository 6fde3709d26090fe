// The object arena's mappings, size classes and free lists.
#include "kovhost/mem/object_arena.hpp"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kov {
namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kChunk = std::size_t(32) << 20;
// A run holds blocks of one size class only, so a block's class is its run's.
constexpr std::size_t kRun = std::size_t(64) << 10;
constexpr std::size_t kRunsPerChunk = kChunk / kRun;
constexpr std::size_t kMaxChunks = 64;  // 2 GiB of objects; past that, malloc
constexpr std::size_t kColours = 4096 / 64;

// Classes: every multiple of 64 bytes up to 1 KiB, then of 512 bytes up to 8 KiB.
constexpr int kFineClasses = 16;
constexpr int kClasses = kFineClasses + int((ObjectArena::kLargest - 1024) / 512);

int class_of(std::size_t n) {
    if (n <= 1024) return int((n + kLine - 1) / kLine) - 1;
    return kFineClasses - 1 + int((n - 1024 + 511) / 512);
}

std::size_t class_size(int c) {
    return c < kFineClasses ? std::size_t(c + 1) * kLine : 1024 + std::size_t(c - kFineClasses + 1) * 512;
}

struct Chunk {
    char *base = nullptr;
    std::size_t runs_used = 0;
    std::array<std::uint8_t, kRunsPerChunk> run_class{};
};

struct SizeClass {
    void *free = nullptr;  // given-back blocks, each holding the next one's address
    char *next = nullptr;  // the rest of the class's newest run
    char *end = nullptr;
};

struct State {
    std::mutex mutex;
    Chunk chunks[kMaxChunks];
    std::size_t chunk_count = 0;
    std::size_t runs_made = 0;
    SizeClass classes[kClasses];
    std::atomic<std::size_t> in_use{0};
};

State &state() {
    static State *s = new State;  // never destroyed: objects are freed during exit too
    return *s;
}

// Address space only: pages become memory as blocks are first written.
char *map_chunk() {
    void *p =
        mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char *>(p);
}

// A fresh run for class c; false when no mapping can be had.
bool new_run(State &s, int c) {
    Chunk *chunk = s.chunk_count ? &s.chunks[s.chunk_count - 1] : nullptr;
    if (!chunk || chunk->runs_used == kRunsPerChunk) {
        if (s.chunk_count == kMaxChunks) return false;
        char *base = map_chunk();
        if (!base) return false;
        chunk = &s.chunks[s.chunk_count++];
        chunk->base = base;
    }
    const std::size_t run = chunk->runs_used++;
    chunk->run_class[run] = static_cast<std::uint8_t>(c);
    // Each run starts at its own offset within a 4 KiB page (its colour): the first blocks of
    // every run would otherwise share one set of each cache, and a world's first objects, one
    // of each class, would evict one another.
    const std::size_t size = class_size(c);
    const std::size_t colour = (s.runs_made++ % kColours) * kLine;
    SizeClass &sc = s.classes[c];
    sc.next = chunk->base + run * kRun + colour;
    sc.end = sc.next + (kRun - colour) / size * size;
    return true;
}

}  // namespace

std::size_t ObjectArena::rounded(std::size_t n) {
    return class_size(class_of(n));
}

void *ObjectArena::take(std::size_t n) noexcept {
    if (!serves(n)) return nullptr;
    State &s = state();
    const int c = class_of(n);
    const std::size_t size = class_size(c);
    std::lock_guard lock(s.mutex);
    SizeClass &sc = s.classes[c];
    void *p = sc.free;
    if (p) {
        sc.free = *static_cast<void **>(p);
    } else {
        if (sc.next == sc.end && !new_run(s, c)) return nullptr;
        p = sc.next;
        sc.next += size;
    }
    s.in_use.fetch_add(size, std::memory_order_relaxed);
    return p;
}

bool ObjectArena::give_back(void *p) noexcept {
    State &s = state();
    // Compared as numbers: p may come from anywhere (malloc's blocks are given here first).
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::lock_guard lock(s.mutex);
    for (std::size_t i = 0; i < s.chunk_count; ++i) {
        Chunk &chunk = s.chunks[i];
        const auto base = reinterpret_cast<std::uintptr_t>(chunk.base);
        if (at - base >= kChunk) continue;  // below base wraps round to a large number
        const int c = chunk.run_class[(at - base) / kRun];
        *static_cast<void **>(p) = s.classes[c].free;
        s.classes[c].free = p;
        s.in_use.fetch_sub(class_size(c), std::memory_order_relaxed);
        return true;
    }
    return false;
}

std::size_t ObjectArena::in_use() const noexcept {
    return state().in_use.load(std::memory_order_relaxed);
}

ObjectArena &object_arena() {
    static ObjectArena arena;
    return arena;
}

}  // namespace kov
