// A patching box's clock: it fires in the clock context, where no outlet may send, so each firing
// is handed on to the low queue and the box's tick runs there, at the clock's time in virtual time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace kov::sched {
struct Clock;
struct Qelem;
}  // namespace kov::sched

namespace kov::patching {

class BoxClock {
  public:
    // tick runs on low; owner is the box's handle, whose freeing cancels what is pending.
    BoxClock(const void *owner, std::function<void()> tick);
    ~BoxClock();
    BoxClock(const BoxClock &) = delete;
    BoxClock &operator=(const BoxClock &) = delete;

    // Fires every interval_ms from now on (the first after one interval), until stop().
    void start(double interval_ms);
    void stop();
    bool running() const { return running_.load(std::memory_order_relaxed); }
    // Takes effect from the next firing.
    void set_interval(double interval_ms) { interval_ms_.store(interval_ms, std::memory_order_relaxed); }
    // Firings since the last start(); a tick that the low queue had not caught up with runs once
    // for several firings, and this tells it how many there were.
    uint64_t fired() const { return fired_.load(std::memory_order_relaxed); }

  private:
    void fire();  // runs on: clock

    sched::Clock *clock_ = nullptr;
    sched::Qelem *qelem_ = nullptr;
    std::atomic<double> interval_ms_{100};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> fired_{0};
};

}  // namespace kov::patching
