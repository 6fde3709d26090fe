// The allocation countdown, a test and validation hook that makes one chosen host allocation
// fail, so every allocator's failure path can be reached on purpose.
#pragma once

namespace kov {

// The k-th host allocation from now fails, 1 being the next one; 0 disarms it. Every entry
// that hands out something new (the allocators of the contract table) consults it first and
// answers its failed result.
void fail_allocation_after(long k);
void fail_next_allocation();  // fail_allocation_after(1)
// Consulted by every host allocator, large buffers (BigBuffer: a matrix's cells, a texture's
// or window's pixels, an image) among them: counts the allocation and answers true when it
// is the one the countdown names.
bool take_allocation_failure();
// Host allocations counted since the process started, failed ones included.
long allocations_made();

}  // namespace kov
