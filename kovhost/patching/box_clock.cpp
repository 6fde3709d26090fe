// The patching boxes' clock, handed on from the clock context to low.
#include "kovhost/patching/box_clock.hpp"

#include "kovhost/sched/sched.hpp"

namespace kov::patching {

BoxClock::BoxClock(const void *owner, std::function<void()> tick) {
    qelem_ = sched::qelem_create(owner, std::move(tick));
    clock_ = sched::clock_create(owner, [this] { fire(); });
}

BoxClock::~BoxClock() {
    sched::clock_destroy(clock_);
    sched::qelem_destroy(qelem_);
}

void BoxClock::start(double interval_ms) {
    set_interval(interval_ms);
    fired_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_relaxed);
    sched::clock_arm(clock_, interval_ms);
}

void BoxClock::stop() {
    running_.store(false, std::memory_order_relaxed);
    sched::clock_cancel(clock_);
}

void BoxClock::fire() {
    if (!running_.load(std::memory_order_relaxed)) return;
    fired_.fetch_add(1, std::memory_order_relaxed);
    // Re-armed from its own callback, the next firing counts from this one's due time.
    sched::clock_arm(clock_, interval_ms_.load(std::memory_order_relaxed));
    sched::qelem_post(qelem_);
}

}  // namespace kov::patching
