// The execution contexts and the queues the host runs work on: main, low, clock; the
// virtual-time and real-time drivers. Lower than every other host layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kov::sched {

enum class Context { main, low, clock, other };

// The context the calling thread is in now.
Context current_context();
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
void post_low(const void *owner, std::function<void()> fn);
void post_main(const void *owner, std::function<void()> fn);
// Cancels everything pending for owner, clocks and queue elements included.
void forget(const void *owner);

// Time in milliseconds since the driver started: virtual or monotonic.
double now_ms();

// Clocks. fire runs in the clock context.
struct Clock;
Clock *clock_create(const void *owner, std::function<void()> fire);
void clock_arm(Clock *c, double delay_ms);  // from its own callback: counts from the due time
void clock_cancel(Clock *c);
// Cancels and, in real time, waits for a callback already under way. Not from the callback itself.
void clock_destroy(Clock *c);

// Queue elements: run on low; setting a pending one does not queue it twice.
struct Qelem;
Qelem *qelem_create(const void *owner, std::function<void()> run);
void qelem_post(Qelem *q);
void qelem_destroy(Qelem *q);

// Drivers. The virtual driver is the default and needs no thread.
enum class Mode { virtual_time, real_time };
void set_mode(Mode m);  // only while nothing is pending
Mode mode();
// Main thread: runs queued main and low work until every queue is empty (clocks not advanced).
void run_idle();
// Main thread: lets duration_ms pass (virtually: instantly, firing due clocks in deadline
// order and draining the queues after every event; in real time: servicing the queues
// while the scheduler thread fires clocks).
void run_for(double duration_ms);
// Drops every pending item and resets virtual time to 0 (test fixtures).
void reset();

}  // namespace kov::sched

namespace kov::sched {

// Context checking: where each host function and companion call may be made.
enum Allowed : unsigned { in_main = 1, in_low = 2, in_clock = 4, in_other = 8, in_any = 15 };
enum class Policy { report, abort };
void set_check_policy(Policy p);
// Reports a violation ("clock_new called from clock: allowed main") when the current context
// is not allowed. object, when given, is named in the report by the caller's text.
bool check(const char *call, unsigned allowed, const char *object = nullptr);
// Violations reported since the last call; test fixtures fail a test that caused one.
std::vector<std::string> take_violations();

}  // namespace kov::sched
