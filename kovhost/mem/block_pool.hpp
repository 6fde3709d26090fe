// Zeroed blocks of 4 KiB to 256 KiB (a window's or a texture's pixels, a small matrix's
// cells) cut from larger mappings whose pages are made present in one step, by a thread of the
// pool's own ahead of need. A thousand windows drawn for the first time in one frame would
// otherwise take a page fault for every 4 KiB they write on the drawing thread, each dearer
// than the drawing. Blocks given back are reused; the memory held but not in use is bounded,
// the rest goes back to the system.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kov {

class BlockPool {
  public:
    static constexpr size_t kPage = 4096;
    // Below this malloc shares pages between buffers well enough; above it a buffer is few
    // and large, and malloc maps it on its own.
    static constexpr size_t kSmallest = kPage;
    static constexpr size_t kLargest = size_t(256) << 10;
    // The largest mapping.
    static constexpr size_t kChunkMax = size_t(2) << 20;

    struct Limits {
        // Memory held by no block may reach the larger of idle_floor and in use / idle_divisor;
        // past that, what is given back goes back to the system.
        size_t idle_floor = size_t(8) << 20;
        size_t idle_divisor = 4;
        // A thread of the pool's own makes a class's next mapping while the class still has
        // free blocks, one mapping ahead, so that a burst of takes (a thousand windows' first
        // frames) seldom waits for the kernel to provide pages. A take that finds its class
        // empty all the same makes a mapping itself.
        bool fill_ahead = false;
    };
    struct Stats {
        size_t mapped = 0;  // bytes mapped from the system
        size_t in_use = 0;  // bytes of the blocks handed out, each rounded up to its size class
        size_t idle = 0;    // bytes present in memory that no block holds
    };
    struct Block {
        uint8_t *data = nullptr;
        void *chunk = nullptr;  // the mapping data lies in
    };

    BlockPool() : BlockPool(Limits{}) {}
    explicit BlockPool(Limits limits) : limits_(limits) {}
    // Unmaps everything: blocks still out must not be used after.
    ~BlockPool();
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;

    static bool serves(size_t n) { return n >= kSmallest && n <= kLargest; }
    // The bytes a block for n bytes really holds (its size class); n must be served.
    static size_t rounded(size_t n);

    // n zeroed bytes, n served; an empty block when the system has no memory to map.
    Block take(size_t n) noexcept;
    // Takes back a block that take() made.
    void give_back(Block b) noexcept;
    // Gives the system every page that no block holds.
    void trim() noexcept;
    Stats stats() const;
    // Waits until the filling thread has no mapping left to make.
    void settle();

  private:
    struct Chunk;
    struct ChunkList {
        Chunk *head = nullptr;
        void push(Chunk *c);
        void remove(Chunk *c);
    };
    struct SizeClass {
        ChunkList open;  // chunks with a free slot
        ChunkList full;
        size_t mapped = 0, in_use = 0, idle = 0;
        bool filling = false;  // the filling thread is asked for, or making, a mapping
    };
    static constexpr int kClasses = 24;

    // Maps and populates a chunk for class cls without touching the pool: null if refused.
    static Chunk *make_chunk(int cls, size_t want);
    size_t next_chunk_bytes(const SizeClass &sc) const;
    void add_chunk(Chunk *c);
    void unmap_chunk(Chunk *c);
    void count(SizeClass &sc, long in_use, long idle);
    void ask_fill(int cls);
    void fill();
    void release_slot(Chunk *c, int slot);
    // Gives the system one free block's pages, or a mapping no block is in; false if none.
    bool shed_one();
    size_t idle_bound() const;
    bool over_idle_bound() const;
    bool wants_fill(const SizeClass &sc) const;

    Limits limits_;
    mutable std::mutex mutex_;
    SizeClass classes_[kClasses];
    Stats stats_;
    std::thread filler_;
    std::condition_variable wake_filler_, filled_;
    uint32_t wanted_ = 0;  // classes the filling thread is asked for, one bit each
    bool stopping_ = false;
};

}  // namespace kov
