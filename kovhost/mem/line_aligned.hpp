// Blocks that start on a 64-byte boundary, for host objects and plug-in records: the live
// check names each by one bit per 64 bytes (live_bits.hpp). Up to 8 KiB they come from the
// object arena (object_arena.hpp); larger ones, and all of them under the address sanitizer,
// are cut from a plain malloc block a little larger rather than from aligned_alloc, whose
// split-off fronts stay behind in the allocator's per-thread caches and grow the heap in use.
#pragma once

#include <cstddef>

namespace kov {

// Null when memory is short. zero: filled with zeros, as calloc's.
void *line_aligned_alloc(std::size_t size, bool zero = false);
// Takes back what line_aligned_alloc answered (null does nothing).
void line_aligned_free(void *p);

// For measuring what a host object costs: called with the size of each block handed out from
// now on (null: nobody). Meant for one thread that makes the objects it wants to see.
using LineAlignedObserver = void (*)(std::size_t size);
void observe_line_aligned(LineAlignedObserver observer);

}  // namespace kov
