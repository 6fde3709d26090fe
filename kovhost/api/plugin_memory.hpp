// Who may free a block the host handed a plug-in, and the file-usage record, for the rest of
// the host and tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kov {

// Ownership of blocks, tracked at every checking level but none. A block zel_getbytes handed
// out is freed with zel_freebytes, one object_getvalueof handed out with sysmem_freeptr.
// size 0 keeps the size already known (a block handed on under another free function).
void track_block(const void *p, const char *partner, size_t size = 0);
// The free function that takes back a tracked block, or null.
const char *block_partner(const void *p);
// The size a tracked block was allocated with; 0 when it is not tracked.
size_t block_size(const void *p);
// Whether the free function caller may release p: a double free, a pointer the host never
// handed out and a host object are reported and refused; at the maximal level a block given
// to the wrong free function is reported too (and released, being memory all the same).
bool release_block(const void *p, const char *caller);

// What fileusage_addfilename recorded for the context pointer w, in order.
std::vector<std::string> file_usage(const void *w);
// Forgets what was recorded for w.
void clear_file_usage(const void *w);

}  // namespace kov
