// A map from handle to host object laid out in one array: a lookup hashes the address and
// reads consecutive slots (linear probing), so at thousands of live objects it costs one or
// two cache lines where a node-based map costs a bucket and a node apart.
// Not thread-safe by itself: the caller holds a lock (shared for find/each, unique otherwise).
// Lookups of most handles are answered by LiveBits (live_bits.hpp) without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kov {

class HostObject;

class HandleTable {
  public:
    // Registers handle (never null) as obj, replacing what the address held before; answers
    // what it replaced (null if nothing).
    HostObject *insert(const void *handle, HostObject *obj) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t i = home(handle);
        while (slots_[i].handle && slots_[i].handle != handle) i = (i + 1) & mask();
        if (!slots_[i].handle) ++count_;
        HostObject *was = slots_[i].object;
        slots_[i] = {handle, obj};
        return was;
    }

    HostObject *find(const void *handle) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(handle);; i = (i + 1) & mask()) {
            if (slots_[i].handle == handle) return slots_[i].object;
            if (!slots_[i].handle) return nullptr;
        }
    }

    // Removes handle and answers what it held (null if it held nothing). The entries after it
    // in its run move back so that no hole splits a run and no marker is left behind.
    HostObject *erase(const void *handle) {
        if (slots_.empty()) return nullptr;
        std::size_t i = home(handle);
        while (slots_[i].handle != handle) {
            if (!slots_[i].handle) return nullptr;
            i = (i + 1) & mask();
        }
        HostObject *was = slots_[i].object;
        for (std::size_t j = (i + 1) & mask(); slots_[j].handle; j = (j + 1) & mask()) {
            // The entry at j may fill the hole at i only if its home is not in (i, j].
            const std::size_t from_home = (j - home(slots_[j].handle)) & mask();
            const std::size_t from_hole = (j - i) & mask();
            if (from_home >= from_hole) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = {};
        --count_;
        return was;
    }

    std::size_t size() const { return count_; }

    template <class F>
    void each(F &&f) const {
        for (const Slot &s : slots_)
            if (s.handle) f(s.handle, s.object);
    }

  private:
    struct Slot {
        const void *handle = nullptr;
        HostObject *object = nullptr;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t home(const void *handle) const {
        // Fibonacci hashing: the top bits of the product depend on every bit of the address,
        // so records spaced by a power of two still spread over the table.
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        shift_ = 64 - log2(slots_.size());
        count_ = 0;
        for (const Slot &s : old)
            if (s.handle) insert(s.handle, s.object);
    }

    static unsigned log2(std::size_t n) {
        unsigned b = 0;
        while ((std::size_t{1} << b) < n) ++b;
        return b;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    unsigned shift_ = 64;
};

}  // namespace kov
