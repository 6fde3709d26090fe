// Zeroed blocks of 4 KiB to 256 KiB (a window's or a texture's pixels, a small matrix's
// cells) cut from larger mappings whose pages are made present in one step, huge pages where
// the kernel gives them. A thousand windows drawn for the first time in one frame would
// otherwise take a page fault for every 4 KiB they write, each dearer than the drawing.
// Blocks given back are reused; the memory held but not in use is bounded, the rest goes back
// to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kov {

class BlockPool {
  public:
    static constexpr size_t kPage = 4096;
    // Below this malloc shares pages between buffers well enough; above it a buffer is few
    // and large, and malloc maps it on its own.
    static constexpr size_t kSmallest = kPage;
    static constexpr size_t kLargest = size_t(256) << 10;
    // The largest mapping, one huge page.
    static constexpr size_t kChunkMax = size_t(2) << 20;

    struct Limits {
        // Memory held by no block may reach the larger of idle_floor and in use / idle_divisor;
        // past that, what is given back goes back to the system.
        size_t idle_floor = size_t(4) << 20;
        size_t idle_divisor = 4;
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
        size_t mapped = 0;
    };
    static constexpr int kClasses = 24;

    Chunk *map_chunk(int cls);
    void unmap_chunk(Chunk *c);
    void release_slot(Chunk *c, int slot);
    // Gives the system one free block's pages, or a mapping no block is in; false if none.
    bool shed_one();
    bool over_idle_bound() const;

    Limits limits_;
    mutable std::mutex mutex_;
    SizeClass classes_[kClasses];
    Stats stats_;
};

}  // namespace kov
