// Host objects and plug-in records, cut from a few large mappings in runs of one size class,
// apart from the heap's other blocks. A frame of each of a thousand worlds visits some eight
// host objects of every world; packed together they take far fewer pages than spread among
// the strings, vectors and state blocks malloc puts between them, and the frame runs about a
// quarter faster for it although it reads as many cache lines.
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
