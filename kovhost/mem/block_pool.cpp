// Slots of one size per mapping, a bitmap for which are handed out, which have been written
// (so must be zeroed before reuse) and which have had their pages given back.
#include "kovhost/mem/block_pool.hpp"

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
// every next one is kChunkMax.
constexpr size_t kFirstChunk = size_t(64) << 10;
constexpr int kMaxSlots = int(BlockPool::kChunkMax / BlockPool::kPage);
constexpr int kWords = kMaxSlots / 64;

int class_of(size_t n) {
    const size_t pages = (n + BlockPool::kPage - 1) / BlockPool::kPage;
    int c = 0;
    while (kClassPages[c] < pages) ++c;
    return c;
}

// Makes every page of [p, p + n) present and writable in one call, about twice as fast as a
// fault per page on this kind of VM. Kernels before 5.14 don't know the advice: there a write
// to each page does it.
bool populate(uint8_t *p, size_t n) {
    if (madvise(p, n, MADV_POPULATE_WRITE) == 0) return true;
    if (errno != EINVAL) return false;  // no memory for it: better refused now than a signal later
    for (size_t off = 0; off < n; off += BlockPool::kPage) reinterpret_cast<volatile uint8_t *>(p)[off] = 0;
    return true;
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
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_filler_.notify_all();
    if (filler_.joinable()) filler_.join();
    for (SizeClass &sc : classes_)
        for (ChunkList *list : {&sc.open, &sc.full})
            while (list->head != nullptr) unmap_chunk(list->head);
}

size_t BlockPool::rounded(size_t n) {
    return size_t(kClassPages[class_of(n)]) * kPage;
}

size_t BlockPool::next_chunk_bytes(const SizeClass &sc) const {
    return sc.mapped == 0 ? kFirstChunk : kChunkMax;
}

BlockPool::Chunk *BlockPool::make_chunk(int cls, size_t want) {
    const size_t slot_bytes = size_t(kClassPages[cls]) * kPage;
    const int slots = int(std::max<size_t>(1, want / slot_bytes));
    const size_t bytes = size_t(slots) * slot_bytes;
    // Huge pages were tried: where the kernel has none at hand, making one takes longer than
    // providing 512 small pages, and a burst's mappings stalled behind it.
    void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto *base = static_cast<uint8_t *>(mapped);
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
    return c;
}

void BlockPool::count(SizeClass &sc, long in_use, long idle) {
    sc.in_use += size_t(in_use);
    sc.idle += size_t(idle);
    stats_.in_use += size_t(in_use);
    stats_.idle += size_t(idle);
}

void BlockPool::add_chunk(Chunk *c) {
    SizeClass &sc = classes_[c->cls];
    sc.mapped += c->bytes;
    sc.open.push(c);
    stats_.mapped += c->bytes;
    count(sc, 0, long(size_t(c->slots) * c->slot_bytes));
}

void BlockPool::unmap_chunk(Chunk *c) {
    SizeClass &sc = classes_[c->cls];
    (c->used == c->slots ? sc.full : sc.open).remove(c);
    sc.mapped -= c->bytes;
    stats_.mapped -= c->bytes;
    count(sc, -long(size_t(c->used) * c->slot_bytes),
          -long(size_t(c->slots - c->used - c->released_count()) * c->slot_bytes));
    munmap(c->base, c->bytes);
    delete c;
}

void BlockPool::release_slot(Chunk *c, int slot) {
    madvise(c->base + size_t(slot) * c->slot_bytes, c->slot_bytes, MADV_DONTNEED);
    Chunk::set(c->released, slot, true);
    Chunk::set(c->written, slot, false);
    count(classes_[c->cls], 0, -long(c->slot_bytes));
}

size_t BlockPool::idle_bound() const {
    return std::max(limits_.idle_floor, stats_.in_use / limits_.idle_divisor);
}

bool BlockPool::over_idle_bound() const {
    return stats_.idle > idle_bound();
}

bool BlockPool::wants_fill(const SizeClass &sc) const {
    // A class keeps half as much as it has in use ready (a class that grew by a thousand
    // windows in one frame may well grow as much in the next), as long as that stays within
    // the bound, which would otherwise shed what was just made.
    return sc.idle < sc.in_use / 2 && stats_.idle + kChunkMax <= idle_bound();
}

BlockPool::Block BlockPool::take(size_t n) noexcept {
    const int cls = class_of(n);
    uint8_t *p = nullptr;
    bool zero = false, fault_in = false;
    Chunk *c = nullptr;
    {
        std::unique_lock lock(mutex_);
        SizeClass &sc = classes_[cls];
        // Never waits for the filling thread's mapping: on a loaded machine that thread may not
        // run for a while, and two mappings made at once only means one is ready sooner.
        while (sc.open.head == nullptr) {
            const size_t want = next_chunk_bytes(sc);
            lock.unlock();  // others may take from other classes meanwhile
            Chunk *made = make_chunk(cls, want);
            lock.lock();
            if (made == nullptr) return {};
            add_chunk(made);
        }
        c = sc.open.head;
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
        count(sc, long(c->slot_bytes), fault_in ? 0 : -long(c->slot_bytes));
        if (limits_.fill_ahead && !sc.filling && wants_fill(sc)) ask_fill(cls);
    }
    // Outside the lock: the slot is this caller's alone now.
    if (fault_in) populate(p, c->slot_bytes);  // if refused, the pages come one fault at a time
    if (zero) std::memset(p, 0, n);
    return {p, c};
}

void BlockPool::ask_fill(int cls) {
    if (!filler_.joinable()) {
        try {
            filler_ = std::thread([this] { fill(); });
        } catch (...) {
            limits_.fill_ahead = false;  // no thread to be had: every mapping is made on demand
            return;
        }
    }
    classes_[cls].filling = true;
    wanted_ |= uint32_t(1) << cls;
    wake_filler_.notify_one();
}

void BlockPool::fill() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_filler_.wait(lock, [this] { return stopping_ || wanted_ != 0; });
        if (stopping_) return;
        const int cls = std::countr_zero(wanted_);
        wanted_ &= ~(uint32_t(1) << cls);
        SizeClass &sc = classes_[cls];
        const size_t want = next_chunk_bytes(sc);
        lock.unlock();
        Chunk *made = make_chunk(cls, want);
        lock.lock();
        if (made != nullptr) add_chunk(made);
        sc.filling = false;
        // Still short: a burst of takes is under way.
        if (made != nullptr && wants_fill(sc)) {
            sc.filling = true;
            wanted_ |= uint32_t(1) << cls;
        }
        filled_.notify_all();
    }
}

void BlockPool::settle() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [this] {
        return std::none_of(std::begin(classes_), std::end(classes_),
                            [](const SizeClass &sc) { return sc.filling; });
    });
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
    count(sc, -long(c->slot_bytes), long(c->slot_bytes));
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
