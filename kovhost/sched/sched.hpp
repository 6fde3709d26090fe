// The execution contexts and the queues the host runs work on: main, low, clock; the
// virtual-time and real-time drivers. Lower than every other host layer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kovhost/sched/task.hpp"

namespace kov::sched {

enum class Context { main, low, clock, other };

// The context the calling thread is in now: its innermost ContextScope, else main on the
// main thread and other on every other thread.
Context current_context();
// The main thread is the one that first used the scheduler, or the last to call this.
void set_main_thread();
bool on_main_thread();
const char *context_word(Context c);  // "main", "low", "clock", "other"

// Marks the calling thread as running in a context for the scope's life (nests).
class ContextScope {
  public:
    explicit ContextScope(Context c);
    ~ContextScope();
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

  private:
    Context previous_;
};

// Work queued for an owner never runs once forget(owner) has been called for it, so a
// deferred call whose object has been freed never runs. owner may be null (never forgotten).
// A post whose work fits a Task in place allocates nothing once the queue has held as many
// items before.
void post_low(const void *owner, Task fn);
void post_main(const void *owner, Task fn);
// Cancels everything pending for owner, clocks and queue elements included (they stay valid
// and must still be destroyed). Waits for a callback of the owner's clocks under way on
// another thread, so that nothing it posts for the owner runs either.
void forget(const void *owner);

// Time in milliseconds since the driver started: virtual or monotonic.
double now_ms();

// Deadlines and virtual time are kept in whole nanoseconds and shown in milliseconds: a delay
// or a run's duration becomes nanoseconds rounded to the nearest, saturating, never overflowing.
inline double ms_of_ns(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}
inline std::int64_t ns_of_ms(double ms) {
    constexpr double kMost = 9e18;  // below INT64_MAX, which a double cannot hold exactly
    const double ns = ms * 1e6;
    if (std::isnan(ns)) return 0;
    return std::llround(ns < -kMost ? -kMost : ns > kMost ? kMost : ns);
}

// Clocks. fire runs in the clock context.
struct Clock;
Clock *clock_create(const void *owner, std::function<void()> fire);
void clock_arm(Clock *c, double delay_ms);  // from its own callback: counts from the due time
void clock_cancel(Clock *c);
// Cancels and, in real time, waits for a callback already under way. From the clock's own
// callback it does not wait: the clock is freed when the callback returns.
void clock_destroy(Clock *c);
// The pending deadline (now_ms() time base), or nothing when the clock is not armed.
std::optional<double> clock_due_ms(const Clock *c);

// What a clock has done since it was made (or since reset()): how many times it fired and,
// for its most recent firings, each deadline and how late the callback started.
struct ClockStats {
    std::uint64_t fired = 0;
    // Firings whose callback left the clock armed: the run was still going. The firing that
    // finds its work done and does not re-arm is counted in fired only, and in none of the
    // figures below except the lateness sum and maximum.
    std::uint64_t ticks = 0;
    double lateness_max_ms = 0;
    double lateness_sum_ms = 0;       // over every firing, not only the kept samples
    std::vector<double> deadline_ms;  // oldest first, at most clock_samples_kept() of them
    std::vector<double> lateness_ms;  // parallel to deadline_ms
    std::vector<bool> rearmed;        // parallel to deadline_ms: the callback re-armed the clock
    // Least-squares slope of lateness against deadline over every tick (not only the kept
    // samples): how much faster (negative) or slower the clock ran than it was asked to, as a
    // fraction. The rate error is -drift / (1 + drift). Zero with fewer than two ticks.
    double drift = 0;
};
inline constexpr std::size_t clock_stats_kept = 4096;
// How many recent firings the clocks (and queue elements) made from now on keep, 0 by default.
// Each keeps them in a ring made with it, so that firing never allocates; without samples a
// clock costs a few dozen bytes. kovhost run --stats asks for clock_stats_kept.
void set_clock_samples_kept(std::size_t kept);
std::size_t clock_samples_kept();
ClockStats clock_stats(const Clock *c);

// The most recent clock firing of any clock: its count for that clock (1 for its first) and
// its deadline. total counts every firing of every clock since the process started, so a
// caller can tell whether any clock fired since it last looked. Lock-free: any context.
struct Firing {
    std::uint64_t total = 0;
    std::uint64_t number = 0;
    double deadline_ms = 0;
};
Firing last_firing();

// Queue elements: run on low; setting a pending one does not queue it twice.
struct Qelem;
Qelem *qelem_create(const void *owner, std::function<void()> run);
void qelem_post(Qelem *q);
// Cancels; from another thread while the element runs, waits for it to return.
void qelem_destroy(Qelem *q);
bool qelem_pending(const Qelem *q);

struct QelemStats {
    std::uint64_t posts = 0;      // qelem_post calls
    std::uint64_t runs = 0;       // times run was called
    std::uint64_t coalesced = 0;  // posts made while already pending, folded into one run
    // For the most recent runs (as many as clock_samples_kept() when the element was made),
    // oldest first: from the post that queued it to the start of its run, in milliseconds.
    std::vector<double> handoff_ms;
};
QelemStats qelem_stats(const Qelem *q);

// Real time: the scheduler thread sleeps until each deadline with 1 ns of timer slack. In
// precise mode it sleeps until kSpinMs before the deadline and spins the rest, which costs a
// core's time in exchange for lateness in microseconds.
inline constexpr double kSpinMs = 0.3;
void set_precise(bool on);
// CPU time the scheduler thread has used since it started, and the wall time since then
// (both 0 without a thread).
struct SchedulerCpu {
    double cpu_ms = 0;
    double wall_ms = 0;
};
SchedulerCpu scheduler_cpu();

// Drivers. The virtual driver is the default and needs no thread.
enum class Mode { virtual_time, real_time };
// Switching keeps pending work; armed clocks keep their remaining delay in the new time base.
void set_mode(Mode m);
Mode mode();
// Main thread: runs queued main and low work until every queue is empty (clocks not advanced).
// In real time, work other threads post after it began waits for the next run, so that a
// clock refilling the queues cannot keep it from returning.
void run_idle();
// Main thread: lets duration_ms pass (virtually: instantly, firing due clocks in deadline
// order and draining the queues after every event; in real time: servicing the queues
// while the scheduler thread fires clocks, returning once the time is up even if work is
// still queued).
void run_for(double duration_ms);
// Asks run_for to return early, before its next clock or item (in real time within a few
// milliseconds). The request stays until clear_stop. Async-signal-safe: one lock-free atomic
// store, so a signal handler may call it.
void request_stop() noexcept;
bool stop_requested() noexcept;
void clear_stop() noexcept;
// Called on the main thread between pieces of work while run_for and run_idle service the
// queues, never inside one and never with the scheduler's lock held: where an on-screen
// display reads its window events, between frames. Null removes it. Main thread only.
void set_between_work(std::function<void()> fn);
// Called on the main thread each time a real-time run_for is about to block waiting for work,
// never with the scheduler's lock held: where output kept in a buffer is written out, so that
// a reader sees every line before the host sleeps. Null removes it. Main thread only.
void set_before_wait(std::function<void()> fn);
// Drops every pending item, resets virtual time to 0, clears clock and queue-element
// statistics and the recorded violations (test fixtures). Keeps the mode; in real time it
// first waits for a clock callback under way on the scheduler thread.
void reset();
// Queued main and low work plus armed clocks.
std::size_t pending_count();

}  // namespace kov::sched

namespace kov::sched {

// Context checking: where each host function and companion call may be made.
enum Allowed : unsigned { in_main = 1, in_low = 2, in_clock = 4, in_other = 8, in_any = 15 };
enum class Policy { report, abort };
void set_check_policy(Policy p);
// How much is checked, chosen at run time. none checks nothing; minimal (the default) checks
// where each call is made; maximal also has the api layer track ownership: a free with the
// wrong allocator, a double free, the use of a freed object or atom array, a companion called
// after its free, a listener still attached as it is freed.
enum class Level { none, minimal, maximal };
void set_check_level(Level l);
Level check_level();
// Records a violation found by a check outside this file, under the same policy as check's.
void report_violation(std::string text);
// Reports a violation ("clock_new called from clock (allowed: main)") when the current context
// is not allowed, and returns false. object, when given, is named in the report by the
// caller's text ("erase on zel_gl_render#1 called from clock (allowed: main, low)").
// Policy report records it and prints it to stderr; abort prints it and aborts.
bool check(const char *call, unsigned allowed, const char *object = nullptr);
// Whether the current context is one of allowed, without reporting anything: lets a caller
// skip building the texts of a check that would pass.
bool in_context(unsigned allowed);
// Violations reported since the last call; test fixtures fail a test that caused one.
std::vector<std::string> take_violations();
// Where a reported violation's line goes instead of standard error (null: back to standard
// error); called from whatever context made the call, under the checker's lock.
void set_violation_sink(std::function<void(const std::string &line)> sink);

}  // namespace kov::sched
