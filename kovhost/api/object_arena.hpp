// Host objects and plug-in records cut from a few large mappings that ask for huge pages. A
// frame of each of a thousand worlds visits some eight objects of every world; spread over the
// heap's 4 KiB pages, those take more address translations than the processor keeps, and each
// miss costs a walk of the page tables on top of the cache miss.
#pragma once

#include <cstddef>

namespace kov {

class ObjectArena {
  public:
    // Larger blocks are few (a plug-in's big record) and come from malloc.
    static constexpr std::size_t kLargest = 8192;
    static bool serves(std::size_t n) { return n > 0 && n <= kLargest; }
    // The bytes a block for n bytes really holds (its size class); n must be served.
    static std::size_t rounded(std::size_t n);

    // n bytes on a 64-byte boundary, contents undefined; null when no mapping can be had.
    void *take(std::size_t n) noexcept;
    // Takes p back if it is one of take()'s blocks and answers whether it was.
    bool give_back(void *p) noexcept;
    // Bytes of the blocks handed out and not given back, each counted at its size class.
    std::size_t in_use() const noexcept;
};

// The one the host's objects come from; under the address sanitizer they come from malloc,
// so that it sees every object, and this stays empty.
ObjectArena &object_arena();

}  // namespace kov
