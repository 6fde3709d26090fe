// Clocks: making, arming, cancelling and freeing them, the steps of one firing, and what
// each has done.
#include <functional>
#include <optional>
#include <vector>

#include "kovhost/sched/state.hpp"

namespace kov::sched {

std::atomic<std::size_t> samples_kept{0};
thread_local const Clock *own_firing = nullptr;

namespace {

// The latest firing, readable from any thread without the lock (a reader may see the number
// of one firing with the deadline of the next: good enough for naming a frame).
std::atomic<std::uint64_t> firings_total{0};
std::atomic<std::uint64_t> firing_number{0};
std::atomic<double> firing_deadline{0};

void note_firing(std::uint64_t number, double deadline) {
    firing_number.store(number, std::memory_order_relaxed);
    firing_deadline.store(deadline, std::memory_order_relaxed);
    firings_total.fetch_add(1, std::memory_order_release);
}

}  // namespace

// Called with the lock held, once the clock is off the timers.
Due take_to_fire(State &s, Clock *c, double deadline, bool elsewhere) {
    c->firing = true;
    c->go.store(Go::queued, std::memory_order_relaxed);
    c->runner = std::this_thread::get_id();
    c->fired_ns = c->due_ns;
    c->fired_deadline = deadline;
    c->fired_step = c->run_steps;
    if (elsewhere) ++s.clocks_running_elsewhere;
    return {c, deadline, c->fired + 1};
}

// Runs the callback unless the clock was cancelled since it was taken; without the lock. In
// real time epoch is the time base, read under the lock, and lateness is measured here; in
// virtual time (null) it was worked out before.
bool run_firing(Due &d, const steady::time_point *epoch) {
    Go expected = Go::queued;
    if (!d.clock->go.compare_exchange_strong(expected, Go::running, std::memory_order_acq_rel)) return false;
    if (epoch) {
        double now = std::chrono::duration<double, std::milli>(steady::now() - *epoch).count();
        d.late = std::max(0.0, now - d.deadline);
    }
    note_firing(d.number, d.deadline);
    own_firing = d.clock;
    {
        ContextScope scope(Context::clock);
        d.clock->fire();
    }
    own_firing = nullptr;
    return true;
}

// Records what a firing did, under the lock again, without allocating.
void wind_up(State &s, const Due &d, bool ran, bool elsewhere) {
    Clock *c = d.clock;
    c->firing = false;
    c->go.store(Go::cancelled, std::memory_order_relaxed);
    if (elsewhere) --s.clocks_running_elsewhere;
    if (ran) {
        ++c->fired;
        c->lateness_sum_ms += d.late;
        c->lateness_max_ms = std::max(c->lateness_max_ms, d.late);
        // A callback that did not re-arm its clock found the run over: that firing is no tick.
        bool rearmed = c->armed();
        c->samples.push({d.deadline, d.late, rearmed});
        if (rearmed) {
            ++c->ticks;
            c->drift.add(d.deadline, d.late);
        }
    }
    if (c->destroy_after_run) {
        s.unarm(c);
        s.forget_entry(&OwnerEntries::clocks, c->owner, c);
        s.clocks.erase(c);
    }
}

void set_clock_samples_kept(std::size_t kept) {
    samples_kept.store(kept, std::memory_order_relaxed);
}

std::size_t clock_samples_kept() {
    return samples_kept.load(std::memory_order_relaxed);
}

Clock *clock_create(const void *owner, std::function<void()> fire) {
    State &s = state();
    auto owned = std::make_unique<Clock>(owner, std::move(fire), clock_samples_kept());
    Clock *c = owned.get();
    std::lock_guard lock(s.mu);
    s.clocks.emplace(c, std::move(owned));
    s.by_owner[owner].clocks.push_back(c);
    s.timers.reserve(s.clocks.size());
    return c;
}

void clock_arm(Clock *c, double delay_ms) {
    if (!c) return;
    if (!(delay_ms > 0)) delay_ms = 0;  // negative and not-a-number delays fire as soon as possible
    State &s = state();
    std::lock_guard lock(s.mu);
    if (c->destroy_after_run || s.being_forgotten(c->owner)) return;
    if (own_firing == c) {
        // From its own callback the next deadline counts from the due time: with the delay of
        // the run it fired in, it is the run's next step.
        if (c->fired_step == 0 || delay_ms != c->run_delay_ms) {
            c->run_start_ns = c->fired_ns;
            c->run_start_ms = c->fired_deadline;
            c->run_delay_ms = delay_ms;
            c->fired_step = 0;
        }
        c->run_steps = c->fired_step + 1;
    } else {
        c->run_start_ns = s.now_ns_locked();
        c->run_start_ms = s.now_locked();
        c->run_delay_ms = delay_ms;
        c->run_steps = 1;
    }
    const double after_ms = static_cast<double>(c->run_steps) * delay_ms;
    s.arm_at(c, add_ns(c->run_start_ns, ns_of_ms(after_ms)), c->run_start_ms + after_ms);
    // A clock moved later needs no wake-up: a thread waking early looks again.
    if (s.earliest() == c) s.earliest_moved_to(c->key.first);
}

void clock_cancel(Clock *c) {
    if (!c) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    s.unarm(c);
    if (c->firing) c->cancel_queued();
}

void clock_destroy(Clock *c) {
    if (!c) return;
    State &s = state();
    std::unique_lock lock(s.mu);
    s.unarm(c);
    if (c->firing) {
        c->cancel_queued();
        // From a callback of the batch that holds it (its own or another's): freed when the
        // batch is wound up. Elsewhere: wait for that.
        if (c->runner == std::this_thread::get_id()) {
            c->destroy_after_run = true;
            return;
        }
        s.done_cv.wait(lock, [c] { return !c->firing; });
        s.unarm(c);  // the callback may have re-armed it
    }
    s.forget_entry(&OwnerEntries::clocks, c->owner, c);
    // Freed once the lock is released: the callback's captured state is the caller's.
    auto gone = s.clocks.extract(c);
    lock.unlock();
}

std::optional<double> clock_due_ms(const Clock *c) {
    State &s = state();
    std::lock_guard lock(s.mu);
    if (!c || !c->armed()) return std::nullopt;
    return c->key.first;
}

Firing last_firing() {
    Firing f;
    f.total = firings_total.load(std::memory_order_acquire);
    f.number = firing_number.load(std::memory_order_relaxed);
    f.deadline_ms = firing_deadline.load(std::memory_order_relaxed);
    return f;
}

ClockStats clock_stats(const Clock *c) {
    ClockStats st;
    State &s = state();
    std::lock_guard lock(s.mu);
    if (!c) return st;
    st.fired = c->fired;
    st.ticks = c->ticks;
    st.lateness_max_ms = c->lateness_max_ms;
    st.lateness_sum_ms = c->lateness_sum_ms;
    st.drift = c->drift.slope();
    c->samples.each_oldest_first([&st](const Sample &x) {
        st.deadline_ms.push_back(x.deadline_ms);
        st.lateness_ms.push_back(x.late_ms);
        st.rearmed.push_back(x.rearmed);
    });
    return st;
}

}  // namespace kov::sched
