// Which addresses hold a live host object, answered by any thread without a lock: one bit
// per 64 bytes of address space. Every host object starts on a 64-byte boundary, so one
// granule holds the start of at most one and a bit names its address exactly; 64 bytes of
// bits cover 32 KiB of addresses, so the objects a world makes together share a line or two.
// A handle is found through its object: a native object's header is 16 bytes into it, a
// plug-in record follows its box in one block (object.cpp). Leaves cover 2 MiB each and are
// found through a two-level directory keyed by the address; once made, a leaf is never freed,
// so a reader never meets freed memory however late it runs: 4 KiB (one page) for every 2 MiB
// of address space that ever held an object.
// Only addresses on a 64-byte boundary below 2^47 (every heap address here) can be marked;
// callers ask tracked() first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kov {

class LiveBits {
  public:
    static constexpr std::uintptr_t kGranule = 64;

    static bool tracked(const void *p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a != 0 && (a & (kGranule - 1)) == 0 && (a >> kAddressBits) == 0;
    }

    // p must be tracked.
    bool holds(const void *p) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const Mid *mid = top_[a >> kMidShift].load(std::memory_order_acquire);
        if (!mid) return false;
        const Leaf *leaf = mid->leaves[(a >> kLeafShift) & (kMidSize - 1)].load(std::memory_order_acquire);
        if (!leaf) return false;
        const std::size_t g = granule(a);
        return (leaf->words[g / 64].load(std::memory_order_acquire) >> (g % 64)) & 1;
    }

    // Any thread; p must be tracked. The release pairs with holds()'s acquire: what was
    // written before the mark is seen by whoever sees the mark.
    void mark(const void *p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const std::size_t g = granule(a);
        leaf_for(a).words[g / 64].fetch_or(std::uint64_t{1} << (g % 64), std::memory_order_release);
    }

    void unmark(const void *p) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const std::size_t g = granule(a);
        leaf_for(a).words[g / 64].fetch_and(~(std::uint64_t{1} << (g % 64)), std::memory_order_release);
    }

  private:
    static constexpr unsigned kAddressBits = 47;
    static constexpr unsigned kLeafShift = 21;  // a leaf covers 2 MiB
    static constexpr unsigned kMidShift = 32;   // a mid covers 4 GiB
    static constexpr std::size_t kMidSize = std::size_t{1} << (kMidShift - kLeafShift);
    static constexpr std::size_t kTopSize = std::size_t{1} << (kAddressBits - kMidShift);
    static constexpr std::size_t kGranules = (std::size_t{1} << kLeafShift) / kGranule;

    struct Leaf {
        std::atomic<std::uint64_t> words[kGranules / 64]{};
    };
    struct Mid {
        std::atomic<Leaf *> leaves[kMidSize]{};
    };

    static std::size_t granule(std::uintptr_t a) { return (a >> 6) & (kGranules - 1); }

    // Pages straight from the kernel (a leaf is one page), so that the bits are not counted
    // among, nor mixed with, the objects they describe. Throws std::bad_alloc when refused.
    static void *pages(std::size_t bytes);
    static void return_pages(void *p, std::size_t bytes);

    // Made on first use by whichever thread gets there first; a loser returns only its own.
    template <class T>
    static T &made(std::atomic<T *> &slot) {
        T *now = slot.load(std::memory_order_acquire);
        if (now) return *now;
        T *fresh = new (pages(sizeof(T))) T;
        if (slot.compare_exchange_strong(now, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
            return *fresh;
        return_pages(fresh, sizeof(T));
        return *now;
    }

    Leaf &leaf_for(std::uintptr_t a) {
        Mid &mid = made(top_[a >> kMidShift]);
        return made(mid.leaves[(a >> kLeafShift) & (kMidSize - 1)]);
    }

    std::atomic<Mid *> top_[kTopSize]{};
};

}  // namespace kov
