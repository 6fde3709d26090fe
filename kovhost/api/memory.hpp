// The host's allocation hooks and the file-usage record, for the rest of the host and tests.
#pragma once

#include <string>
#include <vector>

namespace kov {

// Test hook: the next host allocation (zel_getbytes, kov_zel_object_alloc...) fails.
void fail_next_allocation();
// True exactly once after fail_next_allocation; every host allocator calls it first.
bool take_allocation_failure();

// What fileusage_addfilename recorded for the context pointer w, in order.
std::vector<std::string> file_usage(const void *w);
// Forgets what was recorded for w.
void clear_file_usage(const void *w);

}  // namespace kov
