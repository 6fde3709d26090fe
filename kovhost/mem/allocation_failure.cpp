// The allocation countdown: counters shared by every thread that allocates.
#include "kovhost/mem/allocation_failure.hpp"

#include <atomic>

namespace kov {

namespace {

std::atomic<long> countdown{0};
std::atomic<long> made{0};

}  // namespace

void fail_allocation_after(long k) {
    countdown.store(k > 0 ? k : 0);
}

void fail_next_allocation() {
    fail_allocation_after(1);
}

bool take_allocation_failure() {
    made.fetch_add(1, std::memory_order_relaxed);
    long k = countdown.load();
    // Only the call that brings the count from 1 to 0 fails, however many threads allocate.
    while (k > 0 && !countdown.compare_exchange_weak(k, k - 1)) {
    }
    return k == 1;
}

long allocations_made() {
    return made.load(std::memory_order_relaxed);
}

}  // namespace kov
