// One thread's wait for a deadline or a ring, on a futex word of its own. A condition variable
// gives its mutex back marked contended, so every unlock after each wait made a futex wake that
// nobody needed: at 60,000 waits a second that was a system call per clock.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kov::sched {

class Bell {
  public:
    // What the waiter reads, under the lock that guards what it waits for, before releasing it.
    std::uint32_t seen() const { return word_.load(std::memory_order_acquire); }

    // Wakes the waiter; called under that same lock, so a ring after seen() is never lost.
    void ring() {
        word_.fetch_add(1, std::memory_order_release);
        syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // Returns once rung since seen was read, at until (steady clock, max for never), or
    // spuriously: the caller looks at what it waits for again either way.
    void wait(std::uint32_t seen, std::chrono::steady_clock::time_point until) {
        timespec due{};
        const timespec *timeout = nullptr;
        if (until != std::chrono::steady_clock::time_point::max()) {
            // steady_clock is CLOCK_MONOTONIC, the clock FUTEX_WAIT_BITSET's absolute time is on.
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
            due.tv_sec = time_t(ns / 1'000'000'000);
            due.tv_nsec = long(ns % 1'000'000'000);
            timeout = &due;
        }
        syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, seen, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
    }

  private:
    std::atomic<std::uint32_t> word_{0};
    static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace kov::sched
