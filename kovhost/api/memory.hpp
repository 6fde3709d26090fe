// The host's allocation hooks and the file-usage record, for the rest of the host and tests.
#pragma once

#include <string>
#include <vector>

namespace kov {

// Test hook: the next zel_getbytes or kov_zel_object_alloc fails. The host's other
// allocations (atom arrays, objects, matrices) do not look at it.
void fail_next_allocation();
// True exactly once after fail_next_allocation; the two allocators above call it first.
bool take_allocation_failure();

// What fileusage_addfilename recorded for the context pointer w, in order.
std::vector<std::string> file_usage(const void *w);
// Forgets what was recorded for w.
void clear_file_usage(const void *w);

}  // namespace kov
