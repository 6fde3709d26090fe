// Counts the heap allocations made while a clock callback runs, on whichever thread, whatever
// made them (operator new, malloc, calloc, realloc, aligned forms). Linked only into the alloc
// suite, which it replaces the allocator of: without sanitizers by wrapping glibc's, under
// them through their hooks.
#pragma once

#include <cstdint>

namespace kov::test {

// From now on, count the allocations made in the clock context.
void count_allocations_in_clock_context();
// Or those the calling thread makes, in any context.
void count_allocations_on_this_thread();
void stop_counting_allocations();
std::uint64_t allocations_counted();

}  // namespace kov::test
