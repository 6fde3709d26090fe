// The real-time driver: a scheduler thread fires clocks at monotonic deadlines while the
// main thread services the queues.
#include <pthread.h>
#include <sys/prctl.h>

#include "kovhost/sched/state.hpp"

namespace kov::sched {

thread_local bool on_scheduler_thread = false;
thread_local bool in_batch = false;
thread_local bool wake_owed = false;

namespace {

// The most clocks one batch fires: a bound on the stack it needs, and on how long main waits
// to hear of the first firing of a batch.
constexpr std::size_t kBatch = 64;

// Fires every clock due now (up to kBatch), in deadline order, on the scheduler thread: the
// lock is taken once to take them and once to wind them up, and main is woken once for
// whatever their callbacks queued. Called with the lock held; returns with it held.
void fire_due(State &s, std::unique_lock<std::mutex> &lock) {
    Due batch[kBatch];
    std::size_t n = 0;
    const double now = s.now_locked();
    while (n < kBatch) {
        Clock *c = s.earliest();
        if (!c || c->key.first > now) break;
        double deadline = c->key.first;
        s.unarm(c);
        if (s.being_forgotten(c->owner)) continue;
        batch[n++] = take_to_fire(s, c, deadline, true);
    }
    const steady::time_point epoch = s.epoch;
    bool ran[kBatch];
    in_batch = true;
    lock.unlock();
    for (std::size_t i = 0; i < n; ++i) ran[i] = run_firing(batch[i], &epoch);
    lock.lock();
    in_batch = false;
    for (std::size_t i = 0; i < n; ++i) wind_up(s, batch[i], ran[i], true);
    if (std::exchange(wake_owed, false)) s.work_cv.notify_all();
    s.done_cv.notify_all();
}

// Waits for the earliest deadline: with 1 ns of timer slack asked for when the thread
// started, or in precise mode until kSpinMs before it, then spinning with the lock released.
void scheduler_loop(State &s) {
    std::unique_lock lock(s.mu);
    while (!s.stop_scheduler) {
        Clock *c = s.earliest();
        if (!c) {
            s.timer_cv.wait(lock);
            continue;
        }
        const double deadline = c->key.first;
        const double ahead = deadline - s.now_locked();
        if (ahead > 0) {
            bool precise = s.precise.load(std::memory_order_relaxed);
            if (!precise || ahead > kSpinMs) {
                s.timer_cv.wait_until(lock, s.wall(precise ? deadline - kSpinMs : deadline));
                continue;
            }
            steady::time_point due = s.wall(deadline);
            lock.unlock();
            while (steady::now() < due) {
            }
            lock.lock();
            continue;  // the earliest clock may have changed meanwhile
        }
        fire_due(s, lock);
    }
}

}  // namespace

void State::start_thread() {
    if (scheduler.joinable()) return;
    scheduler_started = steady::now();
    scheduler = std::thread([this] {
        // The kernel's default 50 us of slack would make every wake-up that much late.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        on_scheduler_thread = true;
        scheduler_loop(*this);
    });
}

void State::stop_thread() {
    std::unique_lock lock(mu);
    if (!scheduler.joinable()) return;
    assert(scheduler.get_id() != std::this_thread::get_id());
    stop_scheduler = true;
    timer_cv.notify_all();
    std::thread t = std::move(scheduler);
    lock.unlock();
    t.join();
    lock.lock();
    stop_scheduler = false;
}

void set_precise(bool on) {
    State &s = state();
    s.precise.store(on, std::memory_order_relaxed);
    std::lock_guard lock(s.mu);
    s.timer_cv.notify_all();
}

SchedulerCpu scheduler_cpu() {
    State &s = state();
    std::lock_guard lock(s.mu);
    if (!s.scheduler.joinable()) return {};
    clockid_t id;
    timespec t{};
    if (pthread_getcpuclockid(s.scheduler.native_handle(), &id) != 0 || clock_gettime(id, &t) != 0) return {};
    SchedulerCpu out;
    out.cpu_ms = double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    out.wall_ms = std::chrono::duration<double, std::milli>(steady::now() - s.scheduler_started).count();
    return out;
}

void run_for_real_time(State &s, std::unique_lock<std::mutex> &lock, double duration_ms) {
    steady::time_point end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                 std::chrono::duration<double, std::milli>(duration_ms));
    if (duration_ms == 0) {
        drain(s, lock);
        return;
    }
    // Time is checked before every item: work that keeps coming cannot stretch the run.
    while (steady::now() < end && !stop_requested()) {
        bool ran = run_one(s, lock);
        if (!ran || steady::now() - last_between_work >= between_work_every) between_work(lock);
        if (ran || !s.main_queue.empty() || !s.low_queue.empty()) continue;
        before_wait(lock);
        s.work_cv.wait_until(lock, std::min(end, steady::now() + stop_poll),
                             [&s] { return !s.main_queue.empty() || !s.low_queue.empty(); });
    }
}

}  // namespace kov::sched
