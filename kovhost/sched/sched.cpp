// The scheduler: contexts, the main and low queues, clocks and queue elements, and the two
// drivers that run them. One mutex guards all of it; callbacks always run with it released.
#include "kovhost/sched/sched.hpp"

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kov::sched {

namespace {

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

std::atomic<std::size_t> samples_kept{0};

}  // namespace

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
    std::pair<double, std::uint64_t> key{};  // (deadline, arming order) while armed
    static constexpr std::size_t unarmed = SIZE_MAX;
    std::size_t heap_pos = unarmed;  // place in the timer heap while armed
    bool armed() const { return heap_pos != unarmed; }
    // Taken off the timers to fire: from then until its firing is wound up (under the lock)
    // the firing thread holds a pointer to it. go says whether its callback may still start,
    // runs now, or was cancelled before it started. fired_deadline is the deadline it was due
    // at, so that a re-arm from the callback counts from the due time.
    bool firing = false;
    std::atomic<Go> go{Go::cancelled};
    std::thread::id runner;
    double fired_deadline = 0;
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
    double posted_ms = 0;  // when the post that queued it was made
    std::uint64_t posts = 0, runs = 0, coalesced = 0;
    Ring<double> handoffs;
};

namespace {

using steady = std::chrono::steady_clock;

// The clock whose callback this thread is running, if any.
thread_local const Clock *own_firing = nullptr;
thread_local bool on_scheduler_thread = false;
// Set while the scheduler thread runs a batch: posts wake main once, when the batch is done.
thread_local bool in_batch = false;
thread_local bool wake_owed = false;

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
    std::condition_variable work_cv;   // main thread: main or low work arrived
    std::condition_variable timer_cv;  // scheduler thread: the earliest deadline changed
    std::condition_variable done_cv;   // a clock callback or queue element returned

    std::atomic<std::thread::id> main_thread{std::this_thread::get_id()};
    Mode mode = Mode::virtual_time;
    double virtual_now = 0;
    steady::time_point epoch = steady::now();

    ItemQueue main_queue;
    ItemQueue low_queue;
    // Armed clocks, a binary min-heap on key. Its capacity follows the number of clocks (made
    // on main), so arming from the clock thread never allocates.
    std::vector<Clock *> timers;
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

    std::thread scheduler;
    bool stop_scheduler = false;
    std::atomic<bool> precise{false};
    steady::time_point scheduler_started{};

    ~State() {
        stop_thread();
        while (spare) delete take_spare();
    }

    double now_locked() const {
        if (mode == Mode::virtual_time) return virtual_now;
        return std::chrono::duration<double, std::milli>(steady::now() - epoch).count();
    }
    steady::time_point wall(double ms) const {
        return epoch +
               std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::milli>(ms));
    }

    // The timer heap, with each clock's place kept in the clock.
    static bool before(const Clock *a, const Clock *b) { return a->key < b->key; }
    void place(std::size_t i, Clock *c) {
        timers[i] = c;
        c->heap_pos = i;
    }
    void sift_up(std::size_t i) {
        Clock *c = timers[i];
        while (i > 0) {
            std::size_t parent = (i - 1) / 2;
            if (!before(c, timers[parent])) break;
            place(i, timers[parent]);
            i = parent;
        }
        place(i, c);
    }
    void sift_down(std::size_t i) {
        Clock *c = timers[i];
        const std::size_t n = timers.size();
        while (true) {
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && before(timers[child + 1], timers[child])) ++child;
            if (!before(timers[child], c)) break;
            place(i, timers[child]);
            i = child;
        }
        place(i, c);
    }
    Clock *earliest() const { return timers.empty() ? nullptr : timers.front(); }
    void unarm(Clock *c) {
        if (!c->armed()) return;
        std::size_t i = c->heap_pos;
        Clock *last = timers.back();
        timers.pop_back();
        c->heap_pos = Clock::unarmed;
        if (last == c) return;
        place(i, last);
        sift_down(i);
        sift_up(last->heap_pos);
    }
    void arm_at(Clock *c, double deadline) {
        unarm(c);
        c->key = {deadline, arm_seq++};
        timers.push_back(c);
        sift_up(timers.size() - 1);
    }
    void rebuild_timers() {
        for (std::size_t i = 0; i < timers.size(); ++i) timers[i]->heap_pos = i;
        for (std::size_t i = timers.size() / 2; i-- > 0;) sift_down(i);
    }

    void enqueue(ItemQueue &queue, Item *item) {
        item->seq = post_seq++;
        item->from_main = main_thread.load() == std::this_thread::get_id();
        queue.push_back(item);
        if (in_batch)
            wake_owed = true;
        else
            work_cv.notify_all();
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

// A clock taken off the timers to fire, with what its firing will record.
struct Due {
    Clock *clock;
    double deadline;
    std::uint64_t number;  // its firing count once this one has run
    double late = 0;
};

// Called with the lock held, once the clock is off the timers.
Due take_to_fire(State &s, Clock *c, double deadline, bool elsewhere) {
    c->firing = true;
    c->go.store(Go::queued, std::memory_order_relaxed);
    c->runner = std::this_thread::get_id();
    c->fired_deadline = deadline;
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

constexpr std::uint64_t no_limit = UINT64_MAX;

// Runs one queued item, main work first: low work runs only when main has none. Work that
// another thread posted at or after limit is left queued. Called with the lock held; returns
// false when nothing could run.
bool run_one(State &s, std::unique_lock<std::mutex> &lock, std::uint64_t limit = no_limit) {
    auto eligible = [limit](const ItemQueue &queue) {
        return !queue.empty() && (queue.head->seq < limit || queue.head->from_main);
    };
    Context ctx;
    Item *item;
    if (eligible(s.main_queue)) {
        ctx = Context::main;
        item = s.main_queue.pop_front();
    } else if (eligible(s.low_queue)) {
        ctx = Context::low;
        item = s.low_queue.pop_front();
    } else {
        return false;
    }
    if (Qelem *q = item->q) {
        q->pending = false;
        q->running = true;
        q->runner = std::this_thread::get_id();
        ++q->runs;
        q->handoffs.push(s.now_locked() - q->posted_ms);
        lock.unlock();
        {
            ContextScope scope(ctx);
            q->run();
        }
        lock.lock();
        q->running = false;
        if (q->destroy_after_run) {
            s.drop_qelem_entry(q);
            s.forget_entry(&OwnerEntries::qelems, q->owner, q);
            s.qelems.erase(q);
        }
        s.done_cv.notify_all();
        return true;
    }
    std::unique_ptr<Item> owned(item);
    lock.unlock();
    {
        ContextScope scope(ctx);
        owned->fn();
    }
    owned->fn.reset();  // destroy captured state outside the lock
    lock.lock();
    s.give_spare(owned.release());
    return true;
}

// The main thread's own: set and called there only.
std::function<void()> between_work_fn;
bool in_between_work = false;
steady::time_point last_between_work;
// How long a busy real-time run_for may go on without looking at what the hook brings.
constexpr auto between_work_every = std::chrono::milliseconds(4);

void between_work(std::unique_lock<std::mutex> &lock) {
    if (!between_work_fn || in_between_work) return;
    in_between_work = true;
    lock.unlock();
    between_work_fn();
    lock.lock();
    in_between_work = false;
    last_between_work = steady::now();
}

// The main thread's own: called before it blocks waiting for work.
std::function<void()> before_wait_fn;

void before_wait(std::unique_lock<std::mutex> &lock) {
    if (!before_wait_fn) return;
    lock.unlock();
    before_wait_fn();
    lock.lock();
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

namespace {
void post(ItemQueue State::*queue, const void *owner, Task &fn) {
    State &s = state();
    std::lock_guard lock(s.mu);
    Item *item = s.take_spare();
    item->owner = owner;
    item->fn = std::move(fn);
    s.enqueue(s.*queue, item);
}
}  // namespace

void post_low(const void *owner, Task fn) {
    post(&State::low_queue, owner, fn);
}

void post_main(const void *owner, Task fn) {
    post(&State::main_queue, owner, fn);
}

// Takes every plain item of owner off the queue into dropped. Queued work is what is pending
// now, not what the patch holds, so this pass does not grow with the patch.
void take_items_of(ItemQueue &queue, const void *owner, std::vector<std::unique_ptr<Item>> &dropped) {
    for (Item *i = queue.head; i != nullptr;) {
        Item *next = i->next;
        if (i->owner == owner && !i->q) {
            queue.unlink(i);
            dropped.emplace_back(i);
        }
        i = next;
    }
}

void forget(const void *owner) {
    if (!owner) return;
    State &s = state();
    const std::thread::id me = std::this_thread::get_id();
    std::vector<std::unique_ptr<Item>> dropped;  // destroyed after the lock is released
    std::unique_lock lock(s.mu);
    // A callback of the owner's clocks under way on another thread could still post work for
    // it: wait for it to return, then purge again.
    while (true) {
        take_items_of(s.main_queue, owner, dropped);
        take_items_of(s.low_queue, owner, dropped);
        bool busy = false;
        if (auto it = s.by_owner.find(owner); it != s.by_owner.end()) {
            for (Clock *c : it->second.clocks) {
                s.unarm(c);
                if (!c->firing) continue;
                c->cancel_queued();
                busy = busy || (c->running() && c->runner != me);
            }
            for (Qelem *q : it->second.qelems)
                if (q->pending) s.drop_qelem_entry(q);
        }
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
    bool from_own_callback = own_firing == c;
    double base = from_own_callback ? c->fired_deadline : s.now_locked();
    bool was_first = s.earliest() == c;
    s.arm_at(c, base + delay_ms);
    // The scheduler thread looks at the timers again after every batch by itself.
    if ((was_first || s.earliest() == c) && !on_scheduler_thread) s.timer_cv.notify_all();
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

Qelem *qelem_create(const void *owner, std::function<void()> run) {
    State &s = state();
    auto owned = std::make_unique<Qelem>(owner, std::move(run), clock_samples_kept());
    Qelem *q = owned.get();
    std::lock_guard lock(s.mu);
    s.qelems.emplace(q, std::move(owned));
    s.by_owner[owner].qelems.push_back(q);
    return q;
}

void qelem_post(Qelem *q) {
    if (!q) return;
    State &s = state();
    std::lock_guard lock(s.mu);
    if (q->destroy_after_run) return;
    ++q->posts;
    if (q->pending) {
        ++q->coalesced;
        return;
    }
    q->pending = true;
    q->posted_ms = s.now_locked();
    s.enqueue(s.low_queue, &q->entry);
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
    s.forget_entry(&OwnerEntries::qelems, q->owner, q);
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
    QelemStats st;
    if (!q) return st;
    st.posts = q->posts;
    st.runs = q->runs;
    st.coalesced = q->coalesced;
    q->handoffs.each_oldest_first([&st](double ms) { st.handoff_ms.push_back(ms); });
    return st;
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
        for (Clock *c : s.timers) c->key.first = new_now + std::max(0.0, c->key.first - old_now);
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

void set_between_work(std::function<void()> fn) {
    assert(on_main_thread());
    between_work_fn = std::move(fn);
}

void set_before_wait(std::function<void()> fn) {
    assert(on_main_thread());
    before_wait_fn = std::move(fn);
}

void run_for(double duration_ms) {
    assert(on_main_thread());
    if (!(duration_ms > 0)) duration_ms = 0;
    State &s = state();
    std::unique_lock lock(s.mu);
    between_work(lock);
    if (s.mode == Mode::virtual_time) {
        drain(s, lock);
        double end = s.virtual_now + duration_ms;
        // The mode may change from a callback; the loop then goes on in real time below.
        while (s.mode == Mode::virtual_time && s.earliest() && s.earliest()->key.first <= end &&
               !stop_requested()) {
            Clock *c = s.earliest();
            double deadline = c->key.first;
            s.unarm(c);
            s.virtual_now = std::max(s.virtual_now, deadline);
            if (s.being_forgotten(c->owner)) continue;
            fire(s, lock, c, deadline);
            drain(s, lock);
            between_work(lock);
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
        bool ran = run_one(s, lock);
        if (!ran || steady::now() - last_between_work >= between_work_every) between_work(lock);
        if (ran || !s.main_queue.empty() || !s.low_queue.empty()) continue;
        before_wait(lock);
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
        s.virtual_now = 0;
        s.epoch = steady::now();
        s.timer_cv.notify_all();
    }
    take_violations();
}

std::size_t pending_count() {
    State &s = state();
    std::lock_guard lock(s.mu);
    return s.main_queue.size + s.low_queue.size + s.timers.size();
}

}  // namespace kov::sched
