// What the scheduler's parts share: the items, clocks and queue elements, the state one mutex
// guards, and the steps each driver calls. Internal to kovhost/sched/.
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "kovhost/sched/bell.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::sched {

// a + b without overflowing: time near the end of what int64 holds stays there.
inline std::int64_t add_ns(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// One firing or run kept for the statistics.
struct Sample {
    double deadline_ms = 0;
    double late_ms = 0;
    bool rearmed = false;
};

// A ring of samples made at full size up front, so that recording never allocates.
template <class T>
struct Ring {
    explicit Ring(std::size_t capacity) : slots(capacity) {}
    void push(const T &v) {
        if (slots.empty()) return;
        slots[next] = v;
        next = (next + 1) % slots.size();
        count = std::min(count + 1, slots.size());
    }
    template <class F>
    void each_oldest_first(F &&f) const {
        std::size_t first = (next + slots.size() - count) % std::max<std::size_t>(slots.size(), 1);
        for (std::size_t i = 0; i < count; ++i) f(slots[(first + i) % slots.size()]);
    }
    void clear() { next = count = 0; }
    std::vector<T> slots;
    std::size_t next = 0, count = 0;
};

// Running least squares of y against x (Welford's update: no large sums to cancel).
struct LineFit {
    void add(double x, double y) {
        ++n;
        double dx = x - mean_x;
        mean_x += dx / double(n);
        mean_y += (y - mean_y) / double(n);
        sxx += dx * (x - mean_x);
        sxy += dx * (y - mean_y);
    }
    double slope() const { return n >= 2 && sxx > 0 ? sxy / sxx : 0; }
    std::uint64_t n = 0;
    double mean_x = 0, mean_y = 0, sxx = 0, sxy = 0;
};

extern std::atomic<std::size_t> samples_kept;

// A queued piece of work, linked into the main or the low queue. Plain posts own theirs; a
// queue element's entry lives in the element, so posting it allocates nothing and cancelling
// it unlinks it at once.
struct Item {
    Item() = default;
    const void *owner = nullptr;
    Task fn;
    Qelem *q = nullptr;
    // Posting order, and whether the main thread posted it: a real-time run_idle stops at work
    // that other threads posted after it began, so that a clock refilling the queue faster
    // than main empties it cannot keep it from returning.
    std::uint64_t seq = 0;
    bool from_main = false;
    Item *prev = nullptr, *next = nullptr;
    bool linked = false;
};

// Where a clock taken into a batch of firings stands; the scheduler thread moves it from
// queued to running without the lock, anyone holding the lock may cancel a queued one.
enum class Go : std::uint8_t { cancelled, queued, running };

struct Clock {
    Clock(const void *o, std::function<void()> f, std::size_t kept)
        : owner(o), fire(std::move(f)), samples(kept) {}
    const void *owner;
    std::function<void()> fire;
    // While armed: the deadline in whole nanoseconds, which orders the timers and ends runs
    // exactly, and in milliseconds (what now_ms() shows when it fires, what the real-time driver
    // waits on) with the arming order.
    std::int64_t due_ns = 0;
    std::pair<double, std::uint64_t> key{};
    // The run of armings the deadline belongs to: armed at run_start, then re-armed from its
    // own callback with the same delay, its k-th deadline is run_start + k·delay, worked out
    // afresh each time (to the nanosecond, and in milliseconds as the nearest double), so a
    // period of 1000/60 ms never drifts however long the clock runs.
    std::int64_t run_start_ns = 0;
    double run_start_ms = 0;
    std::uint64_t run_steps = 0;
    double run_delay_ms = 0;
    static constexpr std::size_t unarmed = SIZE_MAX;
    std::size_t heap_pos = unarmed;  // place in the timer heap while armed
    bool armed() const { return heap_pos != unarmed; }
    // Taken off the timers to fire: from then until its firing is wound up (under the lock)
    // the firing thread holds a pointer to it. go says whether its callback may still start,
    // runs now, or was cancelled before it started. fired_ns, fired_deadline and fired_step
    // are the deadline it was due at and its place in its run, so that a re-arm from the
    // callback counts from the due time.
    bool firing = false;
    std::atomic<Go> go{Go::cancelled};
    std::thread::id runner;
    std::int64_t fired_ns = 0;
    double fired_deadline = 0;
    std::uint64_t fired_step = 0;
    // Cancels a firing taken but not started: it never starts. Under the lock.
    void cancel_queued() {
        Go expected = Go::queued;
        go.compare_exchange_strong(expected, Go::cancelled, std::memory_order_acq_rel);
    }
    bool running() const { return firing && go.load(std::memory_order_acquire) == Go::running; }
    bool destroy_after_run = false;
    std::uint64_t fired = 0, ticks = 0;
    double lateness_max_ms = 0, lateness_sum_ms = 0;
    Ring<Sample> samples;
    LineFit drift;
};

struct Qelem {
    Qelem(const void *o, std::function<void()> r, std::size_t kept)
        : owner(o), run(std::move(r)), handoffs(kept) {
        entry.owner = o;
        entry.q = this;
    }
    const void *owner;
    std::function<void()> run;
    Item entry;  // linked into the low queue while pending
    bool pending = false;
    bool running = false;
    std::thread::id runner;
    bool destroy_after_run = false;
    double posted_ms = 0;  // when the post that queued it was made, if it keeps handoffs
    bool keeps_handoffs() const { return !handoffs.slots.empty(); }
    std::uint64_t posts = 0, runs = 0, coalesced = 0;
    Ring<double> handoffs;
};

using steady = std::chrono::steady_clock;

// The clock whose callback this thread is running, if any.
extern thread_local const Clock *own_firing;
extern thread_local bool on_scheduler_thread;
// Set while a thread runs a batch of firings: posts wake main once, when the batch is done.
extern thread_local bool in_batch;
// The innermost ContextScope's context on this thread, -1 outside every scope.
extern thread_local int scoped_context;

// A FIFO of items linked through themselves: pushing, popping and unlinking never allocate.
struct ItemQueue {
    Item *head = nullptr, *tail = nullptr;
    std::size_t size = 0;
    bool empty() const { return head == nullptr; }
    void push_back(Item *i) {
        i->prev = tail;
        i->next = nullptr;
        (tail ? tail->next : head) = i;
        tail = i;
        i->linked = true;
        ++size;
    }
    void unlink(Item *i) {
        if (!i->linked) return;
        (i->prev ? i->prev->next : head) = i->next;
        (i->next ? i->next->prev : tail) = i->prev;
        i->prev = i->next = nullptr;
        i->linked = false;
        --size;
    }
    Item *pop_front() {
        Item *i = head;
        if (i) unlink(i);
        return i;
    }
};

// The clocks and queue elements of one owner, so that forgetting it touches only them.
struct OwnerEntries {
    std::vector<Clock *> clocks;
    std::vector<Qelem *> qelems;
};

struct State {
    std::mutex mu;
    Bell main_bell;                   // main thread, in run_for: work arrived or the clocks changed
    Bell scheduler_bell;              // scheduler thread: the earliest deadline changed, or stop
    std::condition_variable done_cv;  // a clock callback or queue element returned

    std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
    Mode mode = Mode::virtual_time;
    // Virtual time in whole nanoseconds, which deadlines are compared with, and in milliseconds
    // as now_ms() shows it: the deadline of the latest firing, or the end of the latest run.
    std::int64_t virtual_ns = 0;
    double virtual_ms = 0;
    steady::time_point epoch = steady::now();

    ItemQueue main_queue;
    ItemQueue low_queue;
    // Armed clocks, a binary min-heap on key. Its capacity follows the number of clocks (made
    // on main), so arming from the clock thread never allocates.
    struct Timer {  // copies of the clock's deadline and arming order
        std::int64_t due_ns;
        std::uint64_t seq;
        double due_ms;
        Clock *clock;
    };
    std::vector<Timer> timers;
    std::uint64_t arm_seq = 0;
    std::uint64_t post_seq = 0;
    // Every live clock and queue element, owned here from create to destroy.
    std::unordered_map<const Clock *, std::unique_ptr<Clock>> clocks;
    std::unordered_map<const Qelem *, std::unique_ptr<Qelem>> qelems;
    std::unordered_map<const void *, OwnerEntries> by_owner;
    int clocks_running_elsewhere = 0;  // callbacks under way on the scheduler thread
    // Owners that forget() is waiting on: their clocks neither fire nor re-arm meanwhile.
    std::vector<const void *> forgetting;
    bool being_forgotten(const void *owner) const {
        return std::find(forgetting.begin(), forgetting.end(), owner) != forgetting.end();
    }

    // Plain items that have run, linked through next, for the next posts to reuse: a frame's
    // posts then allocate nothing. Capped, so a burst does not stay held for good.
    static constexpr std::size_t kSpareMax = 1024;
    Item *spare = nullptr;
    std::size_t spare_count = 0;
    Item *take_spare() {
        if (!spare) return new Item;
        Item *i = spare;
        spare = i->next;
        i->next = nullptr;
        --spare_count;
        return i;
    }
    void give_spare(Item *i) {
        if (spare_count >= kSpareMax) {
            delete i;
            return;
        }
        i->owner = nullptr;
        i->next = spare;
        spare = i;
        ++spare_count;
    }

    // Real time: whether main is in run_for firing the clocks due while it runs (not in precise
    // mode), and until when each thread's wait for a deadline lasts (min while it is awake), so
    // that arming a clock wakes a thread only when it would otherwise sleep past the new one.
    // A batch of firings runs on one thread at a time.
    bool main_fires_clocks = false;
    bool batch_running = false;
    steady::time_point main_wake = steady::time_point::min();
    steady::time_point scheduler_wake = steady::time_point::min();
    // Ring a thread's bell only while it waits (and once): a post or an arming while it is
    // awake costs no system call, as it looks at the queues and clocks again before it waits.
    void wake_main() {
        if (main_wake == steady::time_point::min()) return;
        main_wake = steady::time_point::min();
        main_bell.ring();
    }
    void wake_scheduler() {
        if (scheduler_wake == steady::time_point::min()) return;
        scheduler_wake = steady::time_point::min();
        scheduler_bell.ring();
    }
    // A clock was armed as the earliest, due at deadline: wakes a waiting thread that must see it.
    void earliest_moved_to(double deadline);

    std::thread scheduler;
    bool stop_scheduler = false;
    std::atomic<bool> precise{false};
    steady::time_point scheduler_started{};

    ~State() {
        stop_thread();
        while (spare) delete take_spare();
    }

    double now_locked() const {
        if (mode == Mode::virtual_time) return virtual_ms;
        return ms_at(steady::now());
    }
    // A monotonic time in the real-time base.
    double ms_at(steady::time_point t) const {
        return std::chrono::duration<double, std::milli>(t - epoch).count();
    }
    std::int64_t now_ns_locked() const {
        if (mode == Mode::virtual_time) return virtual_ns;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - epoch).count();
    }
    steady::time_point wall(double ms) const {
        return epoch +
               std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::milli>(ms));
    }

    // The timer heap, with each clock's place kept in the clock. The keys are in the heap itself:
    // with 1,000 clocks a sift compared keys in a score of cold clocks, one cache miss each.
    static bool before(const Timer &a, const Timer &b) {
        return a.due_ns != b.due_ns ? a.due_ns < b.due_ns : a.seq < b.seq;
    }
    void place(std::size_t i, const Timer &t) {
        timers[i] = t;
        t.clock->heap_pos = i;
    }
    void sift_up(std::size_t i) {
        const Timer t = timers[i];
        while (i > 0) {
            std::size_t parent = (i - 1) / 2;
            if (!before(t, timers[parent])) break;
            place(i, timers[parent]);
            i = parent;
        }
        place(i, t);
    }
    // Returns where the timer at i ends up.
    std::size_t sift_down(std::size_t i) {
        const Timer t = timers[i];
        const std::size_t n = timers.size();
        while (true) {
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && before(timers[child + 1], timers[child])) ++child;
            if (!before(timers[child], t)) break;
            place(i, timers[child]);
            i = child;
        }
        place(i, t);
        return i;
    }
    Clock *earliest() const { return timers.empty() ? nullptr : timers.front().clock; }
    // The earliest clock's deadline; only while one is armed.
    double earliest_due() const { return timers.front().due_ms; }
    std::int64_t earliest_due_ns() const { return timers.front().due_ns; }
    void unarm(Clock *c) {
        if (!c->armed()) return;
        std::size_t i = c->heap_pos;
        const Timer last = timers.back();
        timers.pop_back();
        c->heap_pos = Clock::unarmed;
        if (last.clock == c) return;
        place(i, last);
        if (sift_down(i) == i) sift_up(i);
    }
    void arm_at(Clock *c, std::int64_t deadline_ns, double deadline_ms) {
        unarm(c);
        c->due_ns = deadline_ns;
        c->key = {deadline_ms, arm_seq++};
        timers.push_back({deadline_ns, c->key.second, deadline_ms, c});
        sift_up(timers.size() - 1);
    }
    void rebuild_timers() {
        for (std::size_t i = 0; i < timers.size(); ++i) timers[i].clock->heap_pos = i;
        for (std::size_t i = timers.size() / 2; i-- > 0;) sift_down(i);
    }

    void enqueue(ItemQueue &queue, Item *item) {
        item->seq = post_seq++;
        item->from_main = main_thread.load() == std::this_thread::get_id();
        queue.push_back(item);
        if (!in_batch) wake_main();
    }
    void drop_qelem_entry(Qelem *q) {
        low_queue.unlink(&q->entry);
        q->pending = false;
    }
    template <class T>
    void forget_entry(std::vector<T *> OwnerEntries::*list, const void *owner, T *entry) {
        auto it = by_owner.find(owner);
        if (it == by_owner.end()) return;
        std::erase(it->second.*list, entry);
        if (it->second.clocks.empty() && it->second.qelems.empty()) by_owner.erase(it);
    }

    void start_thread();
    void stop_thread();
};

State &state();

// While main fires clocks itself, how late the scheduler thread lets one come before it fires it
// instead: main is then stuck in a long piece of work.
inline constexpr double kTakeOverMs = 1.0;
// How long the work a batch of firings queued waits before the next batch waits for it.
inline constexpr auto kServeAfter = std::chrono::milliseconds(1);

// Outside State, whose lock a signal handler must never need.
extern std::atomic<bool> stop_flag;
// How often a real-time run_for looks at the stop request while it waits for work.
constexpr auto stop_poll = std::chrono::milliseconds(20);

// A clock taken off the timers to fire, with what its firing will record.
struct Due {
    Clock *clock;
    double deadline;
    std::uint64_t number;  // its firing count once this one has run
    double late = 0;
};

// Clocks (clocks.cpp): the three steps of one firing.
// Called with the lock held, once the clock is off the timers.
Due take_to_fire(State &s, Clock *c, double deadline, bool elsewhere);
// Runs the callback unless the clock was cancelled since it was taken; without the lock. In
// real time epoch is the time base, read under the lock, and lateness is measured here; in
// virtual time (null) it was worked out before.
bool run_firing(Due &d, const steady::time_point *epoch);
// Records what a firing did, under the lock again, without allocating.
void wind_up(State &s, const Due &d, bool ran, bool elsewhere);

// Queues (queues.cpp), called with the lock held and returning with it held.
constexpr std::uint64_t no_limit = UINT64_MAX;
// Runs one queued item, main work first: low work runs only when main has none. Work that
// another thread posted at or after limit is left queued. Returns false when nothing could run.
bool run_one(State &s, std::unique_lock<std::mutex> &lock, std::uint64_t limit = no_limit);
// Runs queued work until none is left; in real time, only what was posted before it began
// or since by the main thread.
void drain(State &s, std::unique_lock<std::mutex> &lock);
// The main thread's hooks (set_between_work, set_before_wait), run with the lock released.
void between_work(std::unique_lock<std::mutex> &lock);
void before_wait(std::unique_lock<std::mutex> &lock);
// When between_work last ran, and how long a busy real-time run_for may go on without it.
extern steady::time_point last_between_work;
constexpr auto between_work_every = std::chrono::milliseconds(4);

// The real-time driver (real_time.cpp): services the queues on main for duration_ms of
// monotonic time while clocks fire. Called with the lock held; returns with it held.
void run_for_real_time(State &s, std::unique_lock<std::mutex> &lock, double duration_ms);

}  // namespace kov::sched
