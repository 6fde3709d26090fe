// The real-time driver: clocks fire at monotonic deadlines while the main thread services the
// queues. Main fires the clocks that come due while it runs, as the only thread to wake for
// them; the scheduler thread fires those due while main is elsewhere or stuck in one piece
// of work, and every clock in precise mode.
#include <pthread.h>
#include <sys/prctl.h>

#include <limits>

#include "kovhost/sched/state.hpp"

namespace kov::sched {

thread_local bool on_scheduler_thread = false;
thread_local bool in_batch = false;

namespace {

// The most clocks one batch fires: a bound on the stack it needs, and on how long main waits
// to hear of the first firing of a batch.
constexpr std::size_t kBatch = 64;

// How long after a deadline the scheduler thread takes over a clock main has not fired.
double grace_ms(const State &s) {
    return s.main_fires_clocks ? kTakeOverMs : 0.0;
}

// Fires every clock due at now (up to kBatch), in deadline order, on the calling thread: the
// lock is taken once to take them and once to wind them up. On the scheduler thread main is
// woken once for whatever their callbacks queued; main itself runs it next. Called with the
// lock held; returns with it held. Returns whether any clock was due.
bool fire_due(State &s, std::unique_lock<std::mutex> &lock, double now) {
    // One batch at a time, as when one thread fired every clock: callbacks never overlap.
    if (s.batch_running) return false;
    Due batch[kBatch];
    std::size_t n = 0;
    bool any = false;
    const bool elsewhere = on_scheduler_thread;
    while (n < kBatch) {
        Clock *c = s.earliest();
        if (!c || s.earliest_due() > now) break;
        any = true;
        double deadline = s.earliest_due();
        s.unarm(c);
        if (s.being_forgotten(c->owner)) continue;
        batch[n++] = take_to_fire(s, c, deadline, elsewhere);
    }
    if (!any) return false;
    const steady::time_point epoch = s.epoch;
    bool ran[kBatch];
    s.batch_running = true;
    in_batch = true;
    lock.unlock();
    for (std::size_t i = 0; i < n; ++i) ran[i] = run_firing(batch[i], &epoch);
    lock.lock();
    in_batch = false;
    s.batch_running = false;
    for (std::size_t i = 0; i < n; ++i) wind_up(s, batch[i], ran[i], elsewhere);
    // Main, waiting while this batch ran, left the clocks to it and looks at them again now,
    // and at what the batch queued; a main that is awake sees both by itself.
    if (elsewhere) s.wake_main();
    s.done_cv.notify_all();
    return true;
}

// Waits for the earliest deadline (plus the grace main has while it fires clocks): with 1 ns
// of timer slack asked for when the thread started, or in precise mode until kSpinMs before
// it, then spinning with the lock released.
void scheduler_loop(State &s) {
    std::unique_lock lock(s.mu);
    auto sleep_until = [&s, &lock](steady::time_point until) {
        s.scheduler_wake = until;
        const std::uint32_t seen = s.scheduler_bell.seen();
        lock.unlock();
        s.scheduler_bell.wait(seen, until);
        lock.lock();
        s.scheduler_wake = steady::time_point::min();
    };
    while (!s.stop_scheduler) {
        if (!s.earliest()) {
            sleep_until(steady::time_point::max());
            continue;
        }
        // While main fires a batch, what comes due waits for it, as behind any callback; the
        // thread looks again after the grace.
        const double deadline =
            s.batch_running ? s.now_locked() + kTakeOverMs : s.earliest_due() + grace_ms(s);
        const double ahead = deadline - s.now_locked();
        if (ahead > 0) {
            bool precise = s.precise.load(std::memory_order_relaxed);
            if (!precise || ahead > kSpinMs) {
                sleep_until(s.wall(precise ? deadline - kSpinMs : deadline));
                continue;
            }
            steady::time_point due = s.wall(deadline);
            lock.unlock();
            while (steady::now() < due) {
            }
            lock.lock();
            continue;  // the earliest clock may have changed meanwhile
        }
        fire_due(s, lock, s.now_locked());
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
    wake_scheduler();
    std::thread t = std::move(scheduler);
    lock.unlock();
    t.join();
    lock.lock();
    stop_scheduler = false;
}

void State::earliest_moved_to(double deadline) {
    // A thread waiting past the new deadline must look again; one awake does so by itself.
    if (!on_scheduler_thread && wall(deadline + grace_ms(*this)) < scheduler_wake) wake_scheduler();
    if (main_fires_clocks && !on_main_thread() && wall(deadline) < main_wake) wake_main();
}

void set_precise(bool on) {
    State &s = state();
    s.precise.store(on, std::memory_order_relaxed);
    std::lock_guard lock(s.mu);
    s.wake_scheduler();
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
    // Main waits for the next deadline itself and fires what is due between pieces of work,
    // so that a clock and the work it queues cost one wake-up, not a hand-off between two
    // threads. In precise mode the scheduler thread spins for every deadline instead.
    const bool fires_clocks = !s.precise.load(std::memory_order_relaxed);
    // Main wakes at deadlines as the scheduler thread does: without the kernel's 50 us of slack.
    const int slack_before = fires_clocks ? prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL) : -1;
    if (fires_clocks) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    s.main_fires_clocks = fires_clocks;
    // Clocks due fire between pieces of work, ahead of the work earlier batches queued, so that
    // a clock that came due during a backlog of frames waits for one frame, not for them all.
    // Once that work has waited kServeAfterMs, it runs before the next batch fires: a main
    // thread that fell far behind catches up frame by frame instead of firing every clock
    // again and finding its frames still queued.
    std::uint64_t serve_until = 0;
    steady::time_point serve_from = steady::time_point::max();
    auto owed_queued = [&s, &serve_until] {
        return (!s.main_queue.empty() && s.main_queue.head->seq < serve_until) ||
               (!s.low_queue.empty() && s.low_queue.head->seq < serve_until);
    };
    // Time is checked before every item: work that keeps coming cannot stretch the run. The
    // clock is read once a turn (at 60,000 firings a second its reads were a cost of their own).
    while (true) {
        const steady::time_point now = steady::now();
        if (now >= end || stop_requested()) break;
        const bool between_due = now - last_between_work >= between_work_every;
        const bool owed = owed_queued();
        if (fires_clocks && !(owed && now >= serve_from) && fire_due(s, lock, s.ms_at(now))) {
            if (!owed) serve_from = now + kServeAfter;
            serve_until = s.post_seq;
            if (between_due) between_work(lock);
            continue;
        }
        bool ran = run_one(s, lock);
        if (!ran || between_due) between_work(lock);
        if (ran || !s.main_queue.empty() || !s.low_queue.empty()) continue;
        before_wait(lock);
        // before_wait let go of the lock: work posted meanwhile rang no bell.
        if (!s.main_queue.empty() || !s.low_queue.empty()) continue;
        // A clock that came due since now makes the wait return at once.
        steady::time_point wake = std::min(end, now + stop_poll);
        if (fires_clocks && s.earliest() && !s.batch_running) wake = std::min(wake, s.wall(s.earliest_due()));
        s.main_wake = wake;
        const std::uint32_t seen = s.main_bell.seen();
        lock.unlock();
        s.main_bell.wait(seen, wake);
        lock.lock();
        s.main_wake = steady::time_point::min();
    }
    s.main_fires_clocks = false;
    // The scheduler thread may be waiting out main's grace: from now on it fires on time.
    if (fires_clocks) {
        s.wake_scheduler();
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_before), 0UL, 0UL, 0UL);
    }
}

}  // namespace kov::sched
