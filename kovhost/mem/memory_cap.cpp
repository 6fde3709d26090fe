// The memory cap and buffers that fail as an answer.
#include "kovhost/mem/memory_cap.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sanitizers.hpp"

namespace kov {
namespace {

std::atomic<size_t> cap{0};
std::atomic<size_t> held{0};
std::atomic<size_t> refusals{0};

void out_of_memory(size_t n, std::string *why) noexcept {
    refusals.fetch_add(1, std::memory_order_relaxed);
    try {
        *why = "out of memory: " + describe_bytes(n) + " asked for";
    } catch (...) {
    }
}

}  // namespace

void set_memory_cap(size_t bytes) {
    cap.store(bytes);
}

size_t memory_cap() {
    return cap.load();
}

size_t memory_held() {
    return held.load();
}

size_t memory_refusals() {
    return refusals.load(std::memory_order_relaxed);
}

std::string describe_bytes(size_t bytes) {
    if (bytes >= (size_t(10) << 20)) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (size_t(10) << 10)) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

MemoryCharge::~MemoryCharge() {
    held.fetch_sub(bytes_);
}

MemoryCharge::MemoryCharge(MemoryCharge &&other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

MemoryCharge &MemoryCharge::operator=(MemoryCharge &&other) noexcept {
    if (this != &other) {
        held.fetch_sub(bytes_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool MemoryCharge::resize(size_t bytes, std::string *why) noexcept {
    size_t limit = cap.load();
    size_t now = held.load();
    // Compare and swap, so two threads growing at once cannot both pass the cap.
    while (true) {
        size_t next = now - bytes_ + bytes;
        if (bytes > bytes_ && limit != 0 && next > limit) {
            refusals.fetch_add(1, std::memory_order_relaxed);
            try {
                *why = "over the memory cap (--max-memory " + describe_bytes(limit) +
                       "): " + describe_bytes(bytes) + " asked for, " + describe_bytes(now - bytes_) +
                       " held by others";
            } catch (...) {
            }
            return false;
        }
        if (held.compare_exchange_weak(now, next)) break;
    }
    bytes_ = bytes;
    return true;
}

BlockPool &big_buffer_pool() {
    // Never destroyed: buffers in static objects may outlive any order of destruction.
    static BlockPool *pool = new BlockPool(BlockPool::Limits{.fill_ahead = true});
    return *pool;
}

namespace {

#ifdef KOV_ASAN
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

bool from_pool(size_t n) {
    return kPooled && BlockPool::serves(n);
}

// Whether a pool's block that holds old bytes has room for n: the same size class.
bool same_block(size_t old, size_t n) {
    return from_pool(n) && BlockPool::rounded(old) == BlockPool::rounded(n);
}

}  // namespace

BigBuffer::~BigBuffer() {
    release();
}

BigBuffer::BigBuffer(BigBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      chunk_(std::exchange(other.chunk_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      charge_(std::move(other.charge_)),
      counted_(other.counted_) {}

BigBuffer &BigBuffer::operator=(BigBuffer &&other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        chunk_ = std::exchange(other.chunk_, nullptr);
        size_ = std::exchange(other.size_, 0);
        charge_ = std::move(other.charge_);
        counted_ = other.counted_;
    }
    return *this;
}

void BigBuffer::release() noexcept {
    if (chunk_ != nullptr)
        big_buffer_pool().give_back({data_, chunk_});
    else
        std::free(data_);
    data_ = nullptr;
    chunk_ = nullptr;
}

BlockPool::Block BigBuffer::make(size_t n) noexcept {
    if (from_pool(n))
        if (BlockPool::Block b = big_buffer_pool().take(n); b.data != nullptr) return b;
    // Also when the pool could map nothing: calloc may still find room in the heap.
    return {static_cast<uint8_t *>(std::calloc(n ? n : 1, 1)), nullptr};
}

bool BigBuffer::allocate(size_t n, std::string *why) noexcept {
    // The room is taken before the memory and given back if the memory can't be had; a
    // smaller buffer gives room back only once the old one is gone.
    size_t before = charge_.bytes();
    if (counted_ && n > before && !charge_.resize(n, why)) return false;
    const bool fail = take_allocation_failure();
    if (!fail && chunk_ != nullptr && same_block(size_, n)) {
        std::memset(data_, 0, n);  // the block already there has room
    } else {
        BlockPool::Block b = fail ? BlockPool::Block{} : make(n);
        if (b.data == nullptr) {
            if (counted_) charge_.resize(before, why);
            out_of_memory(n, why);
            return false;
        }
        release();
        data_ = b.data;
        chunk_ = b.chunk;
    }
    size_ = n;
    if (counted_) charge_.resize(n, why);
    return true;
}

bool BigBuffer::grow(size_t n, std::string *why) noexcept {
    if (n <= size_) return true;
    size_t before = charge_.bytes();
    if (counted_ && !charge_.resize(n, why)) return false;
    const bool fail = take_allocation_failure();
    if (!fail && chunk_ != nullptr && same_block(size_, n)) {
        std::memset(data_ + size_, 0, n - size_);
        size_ = n;
        return true;
    }
    uint8_t *p = nullptr;
    if (!fail && chunk_ == nullptr && !from_pool(n)) {
        // realloc moves a large block by remapping its pages, not by copying them.
        p = static_cast<uint8_t *>(std::realloc(data_, n));
        if (p != nullptr) {
            std::memset(p + size_, 0, n - size_);
            data_ = p;
        }
    } else if (BlockPool::Block b = fail ? BlockPool::Block{} : make(n); b.data != nullptr) {
        p = b.data;
        if (size_ != 0) std::memcpy(p, data_, size_);
        release();
        data_ = p;
        chunk_ = b.chunk;
    }
    if (p == nullptr) {
        if (counted_) charge_.resize(before, why);
        out_of_memory(n, why);
        return false;
    }
    size_ = n;
    return true;
}

bool operator==(const BigBuffer &a, const BigBuffer &b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
}

void BigBuffer::reset() noexcept {
    release();
    size_ = 0;
    std::string unused;
    charge_.resize(0, &unused);
}

}  // namespace kov
