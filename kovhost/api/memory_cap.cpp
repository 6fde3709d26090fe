// The memory cap and buffers that fail as an answer.
#include "kovhost/api/memory_cap.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kovhost/api/memory.hpp"

namespace kov {
namespace {

std::atomic<size_t> cap{0};
std::atomic<size_t> held{0};

void out_of_memory(size_t n, std::string *why) noexcept {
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

BigBuffer::BigBuffer(BigBuffer &&other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      charge_(std::move(other.charge_)),
      counted_(other.counted_) {}

BigBuffer &BigBuffer::operator=(BigBuffer &&other) noexcept {
    if (this != &other) {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        charge_ = std::move(other.charge_);
        counted_ = other.counted_;
    }
    return *this;
}

void BigBuffer::Free::operator()(uint8_t *p) const {
    std::free(p);
}

bool BigBuffer::allocate(size_t n, std::string *why) noexcept {
    // The room is taken before the memory and given back if the memory can't be had; a
    // smaller buffer gives room back only once the old one is gone.
    size_t before = charge_.bytes();
    if (counted_ && n > before && !charge_.resize(n, why)) return false;
    uint8_t *p = take_allocation_failure() ? nullptr : static_cast<uint8_t *>(std::calloc(n ? n : 1, 1));
    if (p == nullptr) {
        if (counted_) charge_.resize(before, why);
        out_of_memory(n, why);
        return false;
    }
    data_.reset(p);
    size_ = n;
    if (counted_) charge_.resize(n, why);
    return true;
}

bool BigBuffer::grow(size_t n, std::string *why) noexcept {
    if (n <= size_) return true;
    size_t before = charge_.bytes();
    if (counted_ && !charge_.resize(n, why)) return false;
    // realloc moves a large block by remapping its pages, not by copying them.
    uint8_t *p = take_allocation_failure() ? nullptr : static_cast<uint8_t *>(std::realloc(data_.get(), n));
    if (p == nullptr) {
        if (counted_) charge_.resize(before, why);
        out_of_memory(n, why);
        return false;
    }
    (void)data_.release();
    data_.reset(p);
    std::memset(p + size_, 0, n - size_);
    size_ = n;
    return true;
}

bool operator==(const BigBuffer &a, const BigBuffer &b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
}

void BigBuffer::reset() noexcept {
    data_.reset();
    size_ = 0;
    std::string unused;
    charge_.resize(0, &unused);
}

}  // namespace kov
