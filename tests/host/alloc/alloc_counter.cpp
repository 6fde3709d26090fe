// The allocation counter behind alloc_counter.hpp.
#include "tests/host/alloc/alloc_counter.hpp"

#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "kovhost/sched/sanitizers.hpp"
#include "kovhost/sched/sched.hpp"

#ifdef KOV_SANITIZED
// From the sanitizers' runtime (declared here: GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void *, size_t),
                                                         void (*on_free)(const volatile void *));
#endif

namespace kov::test {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> counted{0};
// Counting on one thread instead of in the clock context: that thread's id, 0 for none.
std::atomic<pthread_t> only_thread{};

void note_allocation() {
    if (!counting.load(std::memory_order_relaxed)) return;
    // current_context reads two thread-locals and allocates nothing itself; so does pthread_self.
    const pthread_t thread = only_thread.load(std::memory_order_relaxed);
    if (thread != pthread_t{} ? pthread_equal(thread, pthread_self()) != 0
                              : kov::sched::current_context() == kov::sched::Context::clock)
        counted.fetch_add(1, std::memory_order_relaxed);
}

#ifdef KOV_SANITIZED
void on_malloc(const volatile void *, size_t) {
    note_allocation();
}
void on_free(const volatile void *) {}
const bool hooked = (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free), true);
#endif

}  // namespace

void count_allocations_in_clock_context() {
    only_thread.store(pthread_t{});
    counted.store(0);
    counting.store(true);
}

void count_allocations_on_this_thread() {
    only_thread.store(pthread_self());
    counted.store(0);
    counting.store(true);
}

void stop_counting_allocations() {
    counting.store(false);
}

std::uint64_t allocations_counted() {
    return counted.load();
}

}  // namespace kov::test

#ifndef KOV_SANITIZED
// glibc's own entry points, under the public names this file takes over. operator new and
// the C library's callers all end up here.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);

void *malloc(size_t n) {
    kov::test::note_allocation();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size) {
    kov::test::note_allocation();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n) {
    kov::test::note_allocation();
    return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n) {
    kov::test::note_allocation();
    return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n) {
    kov::test::note_allocation();
    return __libc_memalign(align, n);
}
int posix_memalign(void **out, size_t align, size_t n) {
    kov::test::note_allocation();
    void *p = __libc_memalign(align, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif
