// Slots of one size per mapping, a bitmap for which are handed out, which have been written
// (so must be zeroed before reuse) and which have had their pages given back.
#include "kovhost/api/block_pool.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace kov {
namespace {

// Pages per slot of each size class: every count up to 16 pages, then quarter steps.
constexpr uint16_t kClassPages[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 20, 24, 28, 32, 40, 48, 56, 64};
static_assert(kClassPages[std::size(kClassPages) - 1] * BlockPool::kPage == BlockPool::kLargest);

// A class's first mapping is small, so that one window costs little more than its pixels;
// every next one is a huge page, which the kernel provides some five times faster per byte
// than 4 KiB pages even when they are made present in one call.
constexpr size_t kFirstChunk = size_t(64) << 10;
constexpr int kMaxSlots = int(BlockPool::kChunkMax / BlockPool::kPage);
constexpr int kWords = kMaxSlots / 64;

int class_of(size_t n) {
    const size_t pages = (n + BlockPool::kPage - 1) / BlockPool::kPage;
    int c = 0;
    while (kClassPages[c] < pages) ++c;
    return c;
}

// Makes every page of [p, p + n) present and writable in one call. Kernels before 5.14 don't
// know the advice: there a write to each page does it (one fault per huge page where the
// mapping got them).
bool populate(uint8_t *p, size_t n) {
    if (madvise(p, n, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;  // no memory for it: better refused now than a signal later
    for (size_t off = 0; off < n; off += BlockPool::kPage) reinterpret_cast<volatile uint8_t *>(p)[off] = 0;
    return true;
}

// n bytes aligned to n (a huge page can back them only so), or null.
uint8_t *map_aligned(size_t n) {
    void *raw = mmap(nullptr, 2 * n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto *start = static_cast<uint8_t *>(raw);
    auto *aligned = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(start) + n - 1) & ~(n - 1));
    if (aligned > start) munmap(start, size_t(aligned - start));
    munmap(aligned + n, size_t(start + 2 * n - (aligned + n)));
    return aligned;
}

}  // namespace

struct BlockPool::Chunk {
    uint8_t *base = nullptr;
    size_t bytes = 0;  // mapped
    size_t slot_bytes = 0;
    int slots = 0;
    int used = 0;
    int cls = 0;
    uint64_t taken[kWords] = {};
    uint64_t written[kWords] = {};   // held data since it was last zeroed
    uint64_t released[kWords] = {};  // pages given back: absent, and zero when next touched
    Chunk *prev = nullptr, *next = nullptr;

    static bool test(const uint64_t *bits, int i) { return (bits[i / 64] >> (i % 64)) & 1; }
    static void set(uint64_t *bits, int i, bool on) {
        const uint64_t m = uint64_t(1) << (i % 64);
        bits[i / 64] = on ? bits[i / 64] | m : bits[i / 64] & ~m;
    }
    // Free slots of word w, as bits.
    uint64_t free_bits(int w) const {
        uint64_t free = ~taken[w];
        if (const int left = slots - w * 64; left < 64) free &= (uint64_t(1) << left) - 1;
        return free;
    }
    // A free slot whose pages are present (idle), or -1.
    int idle_slot() const {
        for (int w = 0; w * 64 < slots; ++w)
            if (const uint64_t idle = free_bits(w) & ~released[w]; idle != 0)
                return w * 64 + std::countr_zero(idle);
        return -1;
    }
    // A free slot, an idle one if there is one; -1 when full.
    int free_slot() const {
        if (const int s = idle_slot(); s >= 0) return s;
        for (int w = 0; w * 64 < slots; ++w)
            if (const uint64_t free = free_bits(w); free != 0) return w * 64 + std::countr_zero(free);
        return -1;
    }
    int released_count() const {
        int n = 0;
        for (uint64_t w : released) n += std::popcount(w);
        return n;
    }
};

void BlockPool::ChunkList::push(Chunk *c) {
    c->prev = nullptr;
    c->next = head;
    if (head != nullptr) head->prev = c;
    head = c;
}

void BlockPool::ChunkList::remove(Chunk *c) {
    if (c->prev != nullptr)
        c->prev->next = c->next;
    else
        head = c->next;
    if (c->next != nullptr) c->next->prev = c->prev;
    c->prev = c->next = nullptr;
}

BlockPool::~BlockPool() {
    for (SizeClass &sc : classes_)
        for (ChunkList *list : {&sc.open, &sc.full})
            while (list->head != nullptr) unmap_chunk(list->head);
}

size_t BlockPool::rounded(size_t n) {
    return size_t(kClassPages[class_of(n)]) * kPage;
}

BlockPool::Chunk *BlockPool::map_chunk(int cls) {
    SizeClass &sc = classes_[cls];
    const size_t slot_bytes = size_t(kClassPages[cls]) * kPage;
    const size_t want = sc.mapped == 0 ? kFirstChunk : kChunkMax;
    const int slots = int(std::max<size_t>(1, want / slot_bytes));
    const bool huge = want == kChunkMax;
    const size_t bytes = huge ? kChunkMax : size_t(slots) * slot_bytes;
    uint8_t *base = huge ? map_aligned(bytes)
                         : static_cast<uint8_t *>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == nullptr || base == MAP_FAILED) return nullptr;
    if (huge) madvise(base, bytes, MADV_HUGEPAGE);  // a refusal only costs the huge page
    auto *c = new (std::nothrow) Chunk;
    if (c == nullptr || !populate(base, bytes)) {
        delete c;
        munmap(base, bytes);
        return nullptr;
    }
    c->base = base;
    c->bytes = bytes;
    c->slot_bytes = slot_bytes;
    c->slots = slots;
    c->cls = cls;
    sc.mapped += bytes;
    sc.open.push(c);
    stats_.mapped += bytes;
    stats_.idle += size_t(slots) * slot_bytes;
    return c;
}

void BlockPool::unmap_chunk(Chunk *c) {
    SizeClass &sc = classes_[c->cls];
    (c->used == c->slots ? sc.full : sc.open).remove(c);
    sc.mapped -= c->bytes;
    stats_.mapped -= c->bytes;
    stats_.in_use -= size_t(c->used) * c->slot_bytes;
    stats_.idle -= size_t(c->slots - c->used - c->released_count()) * c->slot_bytes;
    munmap(c->base, c->bytes);
    delete c;
}

void BlockPool::release_slot(Chunk *c, int slot) {
    madvise(c->base + size_t(slot) * c->slot_bytes, c->slot_bytes, MADV_DONTNEED);
    Chunk::set(c->released, slot, true);
    Chunk::set(c->written, slot, false);
    stats_.idle -= c->slot_bytes;
}

bool BlockPool::over_idle_bound() const {
    return stats_.idle > std::max(limits_.idle_floor, stats_.in_use / limits_.idle_divisor);
}

BlockPool::Block BlockPool::take(size_t n) noexcept {
    const int cls = class_of(n);
    uint8_t *p = nullptr;
    bool zero = false, fault_in = false;
    Chunk *c = nullptr;
    {
        std::lock_guard lock(mutex_);
        SizeClass &sc = classes_[cls];
        c = sc.open.head != nullptr ? sc.open.head : map_chunk(cls);
        if (c == nullptr) return {};
        const int slot = c->free_slot();
        p = c->base + size_t(slot) * c->slot_bytes;
        zero = Chunk::test(c->written, slot);
        fault_in = Chunk::test(c->released, slot);
        Chunk::set(c->taken, slot, true);
        Chunk::set(c->written, slot, true);
        Chunk::set(c->released, slot, false);
        if (++c->used == c->slots) {
            sc.open.remove(c);
            sc.full.push(c);
        }
        stats_.in_use += c->slot_bytes;
        if (!fault_in) stats_.idle -= c->slot_bytes;
    }
    // Outside the lock: the slot is this caller's alone now.
    if (fault_in) populate(p, c->slot_bytes);  // if refused, the pages come one fault at a time
    if (zero) std::memset(p, 0, n);
    return {p, c};
}

void BlockPool::give_back(Block b) noexcept {
    if (b.data == nullptr) return;
    std::lock_guard lock(mutex_);
    auto *c = static_cast<Chunk *>(b.chunk);
    const int slot = int(size_t(b.data - c->base) / c->slot_bytes);
    SizeClass &sc = classes_[c->cls];
    if (c->used-- == c->slots) {
        sc.full.remove(c);
        sc.open.push(c);
    }
    Chunk::set(c->taken, slot, false);
    stats_.in_use -= c->slot_bytes;
    stats_.idle += c->slot_bytes;
    if (!over_idle_bound()) return;
    if (c->used == 0)
        unmap_chunk(c);
    else
        release_slot(c, slot);
    // The bound falls with what is in use: what others gave back earlier may pass it now.
    while (over_idle_bound() && shed_one()) {
    }
}

bool BlockPool::shed_one() {
    for (SizeClass &sc : classes_)
        for (Chunk *c = sc.open.head; c != nullptr; c = c->next) {
            if (c->used == 0) {
                unmap_chunk(c);
                return true;
            }
            if (const int s = c->idle_slot(); s >= 0) {
                release_slot(c, s);
                return true;
            }
        }
    return false;
}

void BlockPool::trim() noexcept {
    std::lock_guard lock(mutex_);
    for (SizeClass &sc : classes_) {
        for (Chunk *c = sc.open.head, *next = nullptr; c != nullptr; c = next) {
            next = c->next;
            if (c->used == 0) {
                unmap_chunk(c);
                continue;
            }
            for (int s = c->idle_slot(); s >= 0; s = c->idle_slot()) release_slot(c, s);
        }
    }
}

BlockPool::Stats BlockPool::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace kov
