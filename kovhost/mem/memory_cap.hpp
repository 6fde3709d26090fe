// The cap `kovhost run --max-memory` puts on what matrices, textures and images hold
// together, and making their buffers so that running out of memory is an answer the object
// can report, never an exception through a plug-in's frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kovhost/mem/block_pool.hpp"

namespace kov {

// 0 takes the cap away (the default).
void set_memory_cap(size_t bytes);
size_t memory_cap();
// What every charge holds now.
size_t memory_held();
// How many times a buffer was refused for want of memory (the cap's or the system's), since
// the process started: a run that saw one did not do all it was asked, whatever it printed.
size_t memory_refusals();

// Room held under the cap for one buffer, given back when the charge is destroyed.
class MemoryCharge {
  public:
    MemoryCharge() = default;
    ~MemoryCharge();
    MemoryCharge(MemoryCharge &&other) noexcept;
    MemoryCharge &operator=(MemoryCharge &&other) noexcept;

    // Holds bytes instead of what it held. Refused, holding what it held, when the others'
    // charges with bytes would pass the cap; *why says so.
    bool resize(size_t bytes, std::string *why) noexcept;
    size_t bytes() const { return bytes_; }

  private:
    size_t bytes_ = 0;
};

// A large block of zeroed bytes (a matrix's cells, a texture's or a window's pixels) taken
// from big_buffer_pool() when its size is one the pool serves, from calloc otherwise, so
// running out is an answer rather than an exception (or a sanitizer's abort), and counted
// against the cap (its n bytes, not the pool's rounding) unless made as outside it. Under
// AddressSanitizer every size comes from calloc, so that overflows and leaks are caught.
class BigBuffer {
  public:
    enum class Cap { counted, outside };
    explicit BigBuffer(Cap cap = Cap::counted) : counted_(cap == Cap::counted) {}
    ~BigBuffer();
    // What is moved from is empty.
    BigBuffer(BigBuffer &&other) noexcept;
    BigBuffer &operator=(BigBuffer &&other) noexcept;

    // Replaces the contents with n zeroed bytes. Refused when the cap, the system (or the
    // test hook fail_next_allocation) says no: then the contents are as they were and *why
    // says why ("out of memory: 1024 MB asked for").
    bool allocate(size_t n, std::string *why) noexcept;
    // Grows to n bytes keeping what it holds, the new bytes zeroed; refused as allocate is.
    bool grow(size_t n, std::string *why) noexcept;
    // Gives the memory back: size 0.
    void reset() noexcept;

    uint8_t *data() { return data_; }
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Whether the bytes are a block of big_buffer_pool().
    bool pooled() const { return chunk_ != nullptr; }
    uint8_t *begin() { return data(); }
    uint8_t *end() { return data() + size_; }
    const uint8_t *begin() const { return data(); }
    const uint8_t *end() const { return data() + size_; }
    uint8_t &operator[](size_t i) { return data_[i]; }
    const uint8_t &operator[](size_t i) const { return data_[i]; }
    // The same bytes.
    friend bool operator==(const BigBuffer &a, const BigBuffer &b);

  private:
    // Gives data_ back to the pool or to free.
    void release() noexcept;
    // The block n new bytes go into: from the pool or calloc, or empty.
    static BlockPool::Block make(size_t n) noexcept;

    uint8_t *data_ = nullptr;
    void *chunk_ = nullptr;  // the pool's mapping data_ lies in; null when calloc made it
    size_t size_ = 0;
    MemoryCharge charge_;
    bool counted_ = true;
};

// Where BigBuffers of the sizes it serves come from.
BlockPool &big_buffer_pool();

// "1024 MB", "12 KB", "300 bytes": a size in a console line.
std::string describe_bytes(size_t bytes);

}  // namespace kov
