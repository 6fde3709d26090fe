// The scheduler: contexts, the main and low queues, clocks and queue elements, and the two
// drivers that run them. One mutex guards all of it; callbacks always run with it released.
#include "kovhost/sched/sched.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kov::sched {

struct Clock {
    Clock(const void *o, std::function<void()> f) : owner(o), fire(std::move(f)) {}
    const void *owner;
    std::function<void()> fire;
    bool armed = false;
    std::pair<double, std::uint64_t> key{};  // (deadline, arming order) while armed
    // A callback under way: the thread running it and the deadline it was due at, so that a
    // re-arm from the callback counts from the due time.
    bool running = false;
    std::thread::id runner;
    double fired_deadline = 0;
    bool destroy_after_run = false;
    // Once clock_stats_kept samples are held, the sample vectors are a ring: the next firing
    // overwrites the oldest, at oldest_sample. clock_stats hands them out oldest first.
    ClockStats stats;
    std::size_t oldest_sample = 0;
};

struct Qelem {
    Qelem(const void *o, std::function<void()> r) : owner(o), run(std::move(r)) {}
    const void *owner;
    std::function<void()> run;
    bool pending = false;
    bool running = false;
    std::thread::id runner;
    bool destroy_after_run = false;
    QelemStats stats;
};

namespace {

using steady = std::chrono::steady_clock;

// A queued piece of work; a queue element's run is queued as its Qelem, so that cancelling
// it finds the entry.
struct Item {
    Item() = default;
    Item(const void *o, std::function<void()> f, Qelem *e = nullptr) : owner(o), fn(std::move(f)), q(e) {}
    const void *owner = nullptr;
    std::function<void()> fn;
    Qelem *q = nullptr;
    // Posting order, and whether the main thread posted it: a real-time run_idle stops at work
    // that other threads posted after it began, so that a clock refilling the queue faster
    // than main empties it cannot keep it from returning.
    std::uint64_t seq = 0;
    bool from_main = false;
};

struct State {
    std::mutex mu;
    std::condition_variable work_cv;   // main thread: main or low work arrived
    std::condition_variable timer_cv;  // scheduler thread: the earliest deadline changed
    std::condition_variable done_cv;   // a clock callback or queue element returned

    std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
    Mode mode = Mode::virtual_time;
    double virtual_now = 0;
    steady::time_point epoch = steady::now();

    std::deque<Item> main_queue;
    std::deque<Item> low_queue;
    std::map<std::pair<double, std::uint64_t>, Clock *> timers;
    std::uint64_t arm_seq = 0;
    std::uint64_t post_seq = 0;
    // Every live clock and queue element, owned here from create to destroy.
    std::unordered_map<const Clock *, std::unique_ptr<Clock>> clocks;
    std::unordered_map<const Qelem *, std::unique_ptr<Qelem>> qelems;
    int clocks_running_elsewhere = 0;  // callbacks under way on the scheduler thread
    // Owners that forget() is waiting on: their clocks neither fire nor re-arm meanwhile.
    std::vector<const void *> forgetting;
    bool being_forgotten(const void *owner) const {
        return std::find(forgetting.begin(), forgetting.end(), owner) != forgetting.end();
    }

    std::thread scheduler;
    bool stop_scheduler = false;

    ~State() { stop_thread(); }

    double now_locked() const {
        if (mode == Mode::virtual_time) return virtual_now;
        return std::chrono::duration<double, std::milli>(steady::now() - epoch).count();
    }
    steady::time_point wall(double ms) const {
        return epoch +
               std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::milli>(ms));
    }

    void unarm(Clock *c) {
        if (!c->armed) return;
        timers.erase(c->key);
        c->armed = false;
    }
    void arm_at(Clock *c, double deadline) {
        unarm(c);
        c->key = {deadline, arm_seq++};
        c->armed = true;
        timers.emplace(c->key, c);
    }
    void enqueue(std::deque<Item> &queue, Item item) {
        item.seq = post_seq++;
        item.from_main = main_thread.load() == std::this_thread::get_id();
        queue.push_back(std::move(item));
        work_cv.notify_all();
    }
    void drop_qelem_entry(Qelem *q) {
        std::erase_if(low_queue, [q](const Item &i) { return i.q == q; });
        q->pending = false;
    }

    void start_thread();
    void stop_thread() {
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
};

State &state() {
    static State s;
    return s;
}
// Built while the library loads, so the loading thread is the main thread.
[[maybe_unused]] const bool state_ready = (state(), true);

thread_local int scoped_context = -1;

// Outside State, whose lock a signal handler must never need.
std::atomic<bool> stop_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// How often a real-time run_for looks at the stop request while it waits for work.
constexpr auto stop_poll = std::chrono::milliseconds(20);

// Fires one clock that has been taken off the timers: called with the lock held, returns with
// it held, runs the callback without it.
void fire(State &s, std::unique_lock<std::mutex> &lock, Clock *c, double deadline, bool elsewhere) {
    c->running = true;
    c->runner = std::this_thread::get_id();
    c->fired_deadline = deadline;
    double late = std::max(0.0, s.now_locked() - deadline);
    ClockStats &st = c->stats;
    ++st.fired;
    st.lateness_sum_ms += late;
    st.lateness_max_ms = std::max(st.lateness_max_ms, late);
    if (st.deadline_ms.size() < clock_stats_kept) {
        st.deadline_ms.push_back(deadline);
        st.lateness_ms.push_back(late);
    } else {
        st.deadline_ms[c->oldest_sample] = deadline;
        st.lateness_ms[c->oldest_sample] = late;
        c->oldest_sample = (c->oldest_sample + 1) % clock_stats_kept;
    }
    if (elsewhere) ++s.clocks_running_elsewhere;
    lock.unlock();
    {
        ContextScope scope(Context::clock);
        c->fire();
    }
    lock.lock();
    c->running = false;
    if (elsewhere) --s.clocks_running_elsewhere;
    if (c->destroy_after_run) {
        s.unarm(c);
        s.clocks.erase(c);
    }
    s.done_cv.notify_all();
}

void scheduler_loop(State &s) {
    std::unique_lock lock(s.mu);
    while (!s.stop_scheduler) {
        if (s.timers.empty()) {
            s.timer_cv.wait(lock);
            continue;
        }
        auto it = s.timers.begin();
        double deadline = it->first.first;
        if (s.now_locked() < deadline) {
            s.timer_cv.wait_until(lock, s.wall(deadline));
            continue;
        }
        Clock *c = it->second;
        s.timers.erase(it);
        c->armed = false;
        if (!s.being_forgotten(c->owner)) fire(s, lock, c, deadline, true);
    }
}

void State::start_thread() {
    if (scheduler.joinable()) return;
    scheduler = std::thread([this] { scheduler_loop(*this); });
}

constexpr std::uint64_t no_limit = UINT64_MAX;

// Runs one queued item, main work first: low work runs only when main has none. Work that
// another thread posted at or after limit is left queued. Called with the lock held; returns
// false when nothing could run.
bool run_one(State &s, std::unique_lock<std::mutex> &lock, std::uint64_t limit = no_limit) {
    auto eligible = [limit](const std::deque<Item> &queue) {
        return !queue.empty() && (queue.front().seq < limit || queue.front().from_main);
    };
    Context ctx;
    Item item;
    if (eligible(s.main_queue)) {
        ctx = Context::main;
        item = std::move(s.main_queue.front());
        s.main_queue.pop_front();
    } else if (eligible(s.low_queue)) {
        ctx = Context::low;
        item = std::move(s.low_queue.front());
        s.low_queue.pop_front();
    } else {
        return false;
    }
    if (Qelem *q = item.q) {
        q->pending = false;
        q->running = true;
        q->runner = std::this_thread::get_id();
        ++q->stats.runs;
        lock.unlock();
        {
            ContextScope scope(ctx);
            q->run();
        }
        lock.lock();
        q->running = false;
        if (q->destroy_after_run) {
            s.drop_qelem_entry(q);
            s.qelems.erase(q);
        }
        s.done_cv.notify_all();
        return true;
    }
    lock.unlock();
    {
        ContextScope scope(ctx);
        item.fn();
    }
    item.fn = nullptr;  // destroy captured state outside the lock, in the context it ran in
    lock.lock();
    return true;
}

// Runs queued work until none is left; in real time, only what was posted before it began
// or since by the main thread.
void drain(State &s, std::unique_lock<std::mutex> &lock) {
    std::uint64_t limit = s.mode == Mode::real_time ? s.post_seq : no_limit;
    while (run_one(s, lock, limit)) {
    }
}

}  // namespace

Context current_context() {
    if (scoped_context >= 0) return static_cast<Context>(scoped_context);
    return on_main_thread() ? Context::main : Context::other;
}

const char *context_word(Context c) {
    switch (c) {
        case Context::main:
            return "main";
        case Context::low:
            return "low";
        case Context::clock:
            return "clock";
        case Context::other:
            return "other";
    }
    return "other";
}

void set_main_thread() {
    state().main_thread.store(std::this_thread::get_id());
}

bool on_main_thread() {
    return state().main_thread.load() == std::this_thread::get_id();
}

// previous_ keeps the raw thread-local value, -1 for "no scope", so that leaving the outermost
// scope falls back to the thread's own context again.
ContextScope::ContextScope(Context c) : previous_(static_cast<Context>(scoped_context)) {
    scoped_context = static_cast<int>(c);
}

ContextScope::~ContextScope() {
    scoped_context = static_cast<int>(previous_);
}

void post_low(const void *owner, std::function<void()> fn) {
    State &s = state();
    std::lock_guard lock(s.mu);
    s.enqueue(s.low_queue, {owner, std::move(fn)});
}

void post_main(const void *owner, std::function<void()> fn) {
    State &s = state();
    std::lock_guard lock(s.mu);
    s.enqueue(s.main_queue, {owner, std::move(fn)});
}

void forget(const void *owner) {
    if (!owner) return;
    State &s = state();
    const std::thread::id me = std::this_thread::get_id();
    std::vector<Item> dropped;  // destroyed after the lock is released
    std::unique_lock lock(s.mu);
    // A callback of the owner's clocks under way on another thread could still post work for
    // it: wait for it to return, then purge again.
    while (true) {
        for (auto *queue : {&s.main_queue, &s.low_queue}) {
            auto mine = std::stable_partition(queue->begin(), queue->end(),
                                              [owner](const Item &i) { return i.owner != owner; });
            for (auto it = mine; it != queue->end(); ++it) {
                if (it->q) it->q->pending = false;
                dropped.push_back(std::move(*it));
            }
            queue->erase(mine, queue->end());
        }
        bool busy = false;
        for (auto &[key, c] : s.clocks) {
            if (c->owner != owner) continue;
            s.unarm(c.get());
            busy = busy || (c->running && c->runner != me);
        }
        for (auto &[key, q] : s.qelems)
            if (q->owner == owner && q->pending) s.drop_qelem_entry(q.get());
        if (!busy) break;
        s.forgetting.push_back(owner);
        s.done_cv.wait(lock);
        s.forgetting.erase(std::find(s.forgetting.begin(), s.forgetting.end(), owner));
    }
    lock.unlock();
}

double now_ms() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.now_locked();
}

Clock *clock_create(const void *owner, std::function<void()> fire) {
    State &s = state();
    auto owned = std::make_unique<Clock>(owner, std::move(fire));
    Clock *c = owned.get();
    std::lock_guard lock(s.mu);
    s.clocks.emplace(c, std::move(owned));
    return c;
}

void clock_arm(Clock *c, double delay_ms) {
    if (!c) return;
    if (!(delay_ms > 0)) delay_ms = 0;  // negative and not-a-number delays fire as soon as possible
    State &s = state();
    std::lock_guard lock(s.mu);
    if (c->destroy_after_run || s.being_forgotten(c->owner)) return;
    bool from_own_callback = c->running && c->runner == std::this_thread::get_id();
    double base = from_own_callback ? c->fired_deadline : s.now_locked();
    bool was_first = !s.timers.empty() && s.timers.begin()->second == c;
    s.arm_at(c, base + delay_ms);
    if (was_first || s.timers.begin()->second == c) s.timer_cv.notify_all();
}

void clock_cancel(Clock *c) {
    if (!c) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    s.unarm(c);
}

void clock_destroy(Clock *c) {
    if (!c) return;
    State &s = state();
    std::unique_lock lock(s.mu);
    s.unarm(c);
    if (c->running) {
        if (c->runner == std::this_thread::get_id()) {
            c->destroy_after_run = true;
            return;
        }
        s.done_cv.wait(lock, [c] { return !c->running; });
        s.unarm(c);  // the callback may have re-armed it
    }
    // Freed once the lock is released: the callback's captured state is the caller's.
    auto gone = s.clocks.extract(c);
    lock.unlock();
}

std::optional<double> clock_due_ms(const Clock *c) {
    State &s = state();
    std::lock_guard lock(s.mu);
    if (!c || !c->armed) return std::nullopt;
    return c->key.first;
}

ClockStats clock_stats(const Clock *c) {
    ClockStats st;
    std::size_t oldest = 0;
    {
        State &s = state();
        std::lock_guard lock(s.mu);
        if (!c) return st;
        st = c->stats;
        oldest = c->oldest_sample;
    }
    auto from_oldest = [oldest](std::vector<double> &v) {
        std::rotate(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(oldest), v.end());
    };
    from_oldest(st.deadline_ms);
    from_oldest(st.lateness_ms);
    return st;
}

Qelem *qelem_create(const void *owner, std::function<void()> run) {
    State &s = state();
    auto owned = std::make_unique<Qelem>(owner, std::move(run));
    Qelem *q = owned.get();
    std::lock_guard lock(s.mu);
    s.qelems.emplace(q, std::move(owned));
    return q;
}

void qelem_post(Qelem *q) {
    if (!q) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    if (q->destroy_after_run) return;
    ++q->stats.posts;
    if (q->pending) {
        ++q->stats.coalesced;
        return;
    }
    q->pending = true;
    s.enqueue(s.low_queue, {q->owner, nullptr, q});
}

void qelem_destroy(Qelem *q) {
    if (!q) return;
    State &s = state();
    std::unique_lock lock(s.mu);
    s.drop_qelem_entry(q);
    if (q->running) {
        if (q->runner == std::this_thread::get_id()) {
            q->destroy_after_run = true;
            return;
        }
        s.done_cv.wait(lock, [q] { return !q->running; });
        s.drop_qelem_entry(q);
    }
    auto gone = s.qelems.extract(q);
    lock.unlock();
}

bool qelem_pending(const Qelem *q) {
    State &s = state();
    std::lock_guard lock(s.mu);
    return q && q->pending;
}

QelemStats qelem_stats(const Qelem *q) {
    State &s = state();
    std::lock_guard lock(s.mu);
    return q ? q->stats : QelemStats{};
}

void set_mode(Mode m) {
    State &s = state();
    {
        std::lock_guard lock(s.mu);
        if (s.mode == m) return;
        // Armed clocks keep what remains of their delay: rebase the deadlines on the new clock.
        double old_now = s.now_locked();
        if (m == Mode::real_time) s.epoch = steady::now();
        s.mode = m;
        double new_now = s.now_locked();
        std::map<std::pair<double, std::uint64_t>, Clock *> rebased;
        for (auto &[key, c] : s.timers) {
            c->key.first = new_now + std::max(0.0, key.first - old_now);
            rebased.emplace(c->key, c);
        }
        s.timers = std::move(rebased);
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
    drain(s, lock);
}

void run_for(double duration_ms) {
    assert(on_main_thread());
    if (!(duration_ms > 0)) duration_ms = 0;
    State &s = state();
    std::unique_lock lock(s.mu);
    if (s.mode == Mode::virtual_time) {
        drain(s, lock);
        double end = s.virtual_now + duration_ms;
        // The mode may change from a callback; the loop then goes on in real time below.
        while (s.mode == Mode::virtual_time && !s.timers.empty() && s.timers.begin()->first.first <= end &&
               !stop_requested()) {
            auto it = s.timers.begin();
            double deadline = it->first.first;
            Clock *c = it->second;
            s.timers.erase(it);
            c->armed = false;
            s.virtual_now = std::max(s.virtual_now, deadline);
            if (s.being_forgotten(c->owner)) continue;
            fire(s, lock, c, deadline, false);
            drain(s, lock);
        }
        if (stop_requested()) return;  // time stays where the last event left it
        if (s.mode == Mode::virtual_time) {
            s.virtual_now = std::max(s.virtual_now, end);
            return;
        }
        duration_ms = std::max(0.0, end - s.virtual_now);
    }
    steady::time_point end = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                 std::chrono::duration<double, std::milli>(duration_ms));
    if (duration_ms == 0) {
        drain(s, lock);
        return;
    }
    // Time is checked before every item: work that keeps coming cannot stretch the run.
    while (steady::now() < end && !stop_requested()) {
        if (run_one(s, lock)) continue;
        s.work_cv.wait_until(lock, std::min(end, steady::now() + stop_poll),
                             [&s] { return !s.main_queue.empty() || !s.low_queue.empty(); });
    }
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
    std::vector<Item> dropped;  // destroyed after the lock is released
    {
        std::unique_lock lock(s.mu);
        if (s.scheduler.get_id() != std::this_thread::get_id())
            s.done_cv.wait(lock, [&s] { return s.clocks_running_elsewhere == 0; });
        for (auto *queue : {&s.main_queue, &s.low_queue}) {
            for (Item &i : *queue) dropped.push_back(std::move(i));
            queue->clear();
        }
        for (auto &[key, c] : s.clocks) {
            s.unarm(c.get());
            c->stats = {};
            c->oldest_sample = 0;
        }
        for (auto &[key, q] : s.qelems) {
            q->pending = false;
            q->stats = {};
        }
        s.timers.clear();
        s.virtual_now = 0;
        s.epoch = steady::now();
        s.timer_cv.notify_all();
    }
    take_violations();
}

std::size_t pending_count() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.main_queue.size() + s.low_queue.size() + s.timers.size();
}

}  // namespace kov::sched
