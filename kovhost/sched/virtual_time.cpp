// The virtual-time driver, the default: time advances only as run_for lets it, firing due
// clocks in deadline order on the main thread. Also switching drivers, stopping and reset.
#include "kovhost/sched/state.hpp"

namespace kov::sched {

State &state() {
    static State s;
    return s;
}

namespace {

// Built while the library loads, so the loading thread is the main thread.
[[maybe_unused]] const bool state_ready = (state(), true);

// Fires one clock that has been taken off the timers, on the main thread in virtual time:
// called with the lock held, returns with it held, runs the callback without it.
void fire(State &s, std::unique_lock<std::mutex> &lock, Clock *c, double deadline) {
    Due d = take_to_fire(s, c, deadline, false);
    d.late = std::max(0.0, s.now_locked() - deadline);
    lock.unlock();
    bool ran = run_firing(d, nullptr);
    lock.lock();
    wind_up(s, d, ran, false);
    s.done_cv.notify_all();
}

}  // namespace

std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

double now_ms() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.now_locked();
}

void set_mode(Mode m) {
    State &s = state();
    {
        std::lock_guard lock(s.mu);
        if (s.mode == m) return;
        // Armed clocks keep what remains of their delay: rebase the deadlines on the new clock.
        const std::int64_t old_ns = s.now_ns_locked();
        const double old_ms = s.now_locked();
        if (m == Mode::real_time) s.epoch = steady::now();
        s.mode = m;
        const std::int64_t new_ns = s.now_ns_locked();
        const double new_ms = s.now_locked();
        for (State::Timer &t : s.timers) {
            Clock *c = t.clock;
            // The run goes on in the new time base, moved as its deadline moves.
            const std::int64_t due_ns = add_ns(new_ns, std::max<std::int64_t>(0, c->due_ns - old_ns));
            const double due_ms = new_ms + std::max(0.0, c->key.first - old_ms);
            c->run_start_ns += due_ns - c->due_ns;
            c->run_start_ms += due_ms - c->key.first;
            t.due_ns = c->due_ns = due_ns;
            t.due_ms = c->key.first = due_ms;
        }
        s.rebuild_timers();
    }
    if (m == Mode::real_time)
        s.start_thread();
    else
        s.stop_thread();
}

Mode mode() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.mode;
}

void run_idle() {
    assert(on_main_thread());
    State &s = state();
    std::unique_lock lock(s.mu);
    between_work(lock);
    drain(s, lock);
}

void run_for(double duration_ms) {
    assert(on_main_thread());
    if (!(duration_ms > 0)) duration_ms = 0;
    State &s = state();
    std::unique_lock lock(s.mu);
    between_work(lock);
    if (s.mode == Mode::virtual_time) {
        drain(s, lock);
        // The run covers [now, end): a clock due exactly at its end fires in the next run, so
        // that splitting a run never changes how many times a clock fires.
        const std::int64_t end = add_ns(s.virtual_ns, ns_of_ms(duration_ms));
        const double end_ms = s.virtual_ms + duration_ms;
        // The mode may change from a callback; the loop then goes on in real time below.
        while (s.mode == Mode::virtual_time && s.earliest() && s.earliest_due_ns() < end &&
               !stop_requested()) {
            Clock *c = s.earliest();
            double deadline = s.earliest_due();
            s.unarm(c);
            s.virtual_ns = std::max(s.virtual_ns, c->due_ns);
            s.virtual_ms = std::max(s.virtual_ms, deadline);
            if (s.being_forgotten(c->owner)) continue;
            fire(s, lock, c, deadline);
            drain(s, lock);
            between_work(lock);
        }
        if (stop_requested()) return;  // time stays where the last event left it
        if (s.mode == Mode::virtual_time) {
            s.virtual_ns = std::max(s.virtual_ns, end);
            s.virtual_ms = std::max(s.virtual_ms, end_ms);
            return;
        }
        duration_ms = ms_of_ns(std::max<std::int64_t>(0, end - s.virtual_ns));
    }
    run_for_real_time(s, lock, duration_ms);
}

void request_stop() noexcept {
    stop_flag.store(true, std::memory_order_relaxed);
}

bool stop_requested() noexcept {
    return stop_flag.load(std::memory_order_relaxed);
}

void clear_stop() noexcept {
    stop_flag.store(false, std::memory_order_relaxed);
}

void reset() {
    State &s = state();
    std::vector<std::unique_ptr<Item>> dropped;  // destroyed after the lock is released
    {
        std::unique_lock lock(s.mu);
        if (s.scheduler.get_id() != std::this_thread::get_id())
            s.done_cv.wait(lock, [&s] { return s.clocks_running_elsewhere == 0; });
        for (ItemQueue *queue : {&s.main_queue, &s.low_queue})
            while (Item *i = queue->pop_front())
                if (!i->q) dropped.emplace_back(i);
        for (auto &[key, c] : s.clocks) {
            c->heap_pos = Clock::unarmed;
            c->fired = c->ticks = 0;
            c->lateness_max_ms = c->lateness_sum_ms = 0;
            c->samples.clear();
            c->drift = {};
        }
        for (auto &[key, q] : s.qelems) {
            q->pending = false;
            q->posts = q->runs = q->coalesced = 0;
            q->handoffs.clear();
        }
        s.timers.clear();
        s.virtual_ns = 0;
        s.virtual_ms = 0;
        s.epoch = steady::now();
        s.wake_scheduler();
    }
    take_violations();
}

}  // namespace kov::sched
