// Counts the heap allocations made on one thread, whatever made them (operator new, malloc,
// calloc, realloc, aligned forms). Linked only into the alloc suite, which it replaces the
// allocator of: without sanitizers by wrapping glibc's, under them through their hooks.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace kov::test {

// From now on, count the allocations the thread makes (0 stops counting).
void count_allocations_on(pthread_t thread);
void stop_counting_allocations();
std::uint64_t allocations_counted();

}  // namespace kov::test
