// The host's allocation hooks and the file-usage record, for the rest of the host and tests.
#pragma once

#include <string>
#include <vector>

namespace kov {

// The allocation countdown (a test and validation hook): the k-th host allocation from now
// fails, 1 being the next one; 0 disarms it. Every entry that hands out something new (the
// allocators of the contract table) consults it first and answers its failed result.
void fail_allocation_after(long k);
void fail_next_allocation();  // fail_allocation_after(1)
// Consulted by every host allocator: counts the allocation and answers true when it is the
// one the countdown names.
bool take_allocation_failure();
// Host allocations counted since the process started, failed ones included.
long allocations_made();

// What fileusage_addfilename recorded for the context pointer w, in order.
std::vector<std::string> file_usage(const void *w);
// Forgets what was recorded for w.
void clear_file_usage(const void *w);

}  // namespace kov
