// The timing exports: clocks, queue elements and deferral, as thin forwarders onto the
// scheduler. Work is owned by the plug-in's object x, so freeing x cancels all of it.
#include "kovhost/api/timing.hpp"

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kov/kov_api.h"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/method_cast.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov {

namespace {

using Tick = void (*)(void *x);

// The class of the plug-in object x, for naming its callbacks; "an object" for the host's own.
const char *class_of(void *x) {
    auto *b = dynamic_cast<PluginBox *>(find_live(x));
    return b ? b->cls()->name.c_str() : "an object";
}

class ClockObject final : public NativeObject {
  public:
    ClockObject(void *x, Tick fn) : NativeObject("clock"), owner_(x) {
        clock_ = sched::clock_create(x, [x, fn, cls = class_of(x)] {
            trace::event(x, "clock fires");
            InPluginCall in(x, cls, "clock");
            fn(x);
        });
    }
    ~ClockObject() override { sched::clock_destroy(clock_); }
    sched::Clock *clock() const { return clock_; }
    // Trace lines name the plug-in's object, not the clock.
    void *owner() const { return owner_; }

  private:
    void *owner_;
    sched::Clock *clock_;
};

class QelemObject final : public NativeObject {
  public:
    QelemObject(void *x, Tick fn) : NativeObject("qelem"), owner_(x) {
        qelem_ = sched::qelem_create(x, [x, fn, cls = class_of(x)] {
            trace::event(x, "qelem runs");
            InPluginCall in(x, cls, "queue element");
            fn(x);
        });
    }
    ~QelemObject() override { sched::qelem_destroy(qelem_); }
    sched::Qelem *qelem() const { return qelem_; }
    void *owner() const { return owner_; }

  private:
    void *owner_;
    sched::Qelem *qelem_;
};

template <typename T>
T *lookup(void *handle, const char *caller) {
    HostObject *h = from_handle(handle, caller);
    if (!h) return nullptr;
    auto *t = dynamic_cast<T *>(h);
    if (!t)
        console(h, std::string(caller) + ": not a " + (std::is_same_v<T, ClockObject> ? "clock" : "qelem"));
    return t;
}

// A delay the scheduler can use: never negative or NaN, and small enough (about 31 years)
// that a deadline in nanoseconds cannot overflow.
double sane_delay(double ms) {
    constexpr double kLongest = 1e12;
    if (std::isnan(ms) || ms < 0) return 0.0;
    return ms > kLongest ? kLongest : ms;
}

// shown is the trace line's text, built only while the trace is on.
void arm(void *c, double ms, const char *caller, const std::string &shown) {
    ClockObject *clock = lookup<ClockObject>(c, caller);
    if (!clock) return;
    if (trace::enabled()) trace::event(clock->owner(), shown);
    sched::clock_arm(clock->clock(), sane_delay(ms));
}

// The deferred call with its own copy of the atoms, which the callee may modify.
sched::Task deferred_call(void *x, kov_method fn, symbol *s, short ac, atom *av, const char *what) {
    std::vector<atom> atoms;
    if (ac > 0 && av) atoms.assign(av, av + ac);
    auto call = fn_cast<kov_deferred_fn>(fn);
    return [x, call, s, atoms = std::move(atoms), what]() mutable {
        trace::event(x, what);
        call(x, s, static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
    };
}

}  // namespace

}  // namespace kov

using namespace kov;

using contract::enter;
using contract::row;

extern "C" {

void *clock_new(void *x, kov_method fn) noexcept {
    return enter<row("clock_new")>(static_cast<void *>(nullptr), [&]() -> void * {
        if (!fn) {
            console(nullptr, "clock_new: no function given");
            return nullptr;
        }
        return (new ClockObject(x, fn_cast<Tick>(fn)))->handle();
    });
}

void clock_delay(void *c, long ms) noexcept {
    enter<row("clock_delay")>([&] {
        arm(c, static_cast<double>(ms), "clock_delay",
            trace::enabled() ? "clock delay " + format_long(ms) : "");
    });
}

void clock_fdelay(void *c, double ms) noexcept {
    enter<row("clock_fdelay")>(
        [&] { arm(c, ms, "clock_fdelay", trace::enabled() ? "clock fdelay " + format_float(ms) : ""); });
}

void clock_unset(void *c) noexcept {
    enter<row("clock_unset")>([&] {
        ClockObject *clock = lookup<ClockObject>(c, "clock_unset");
        if (!clock) return;
        trace::event(clock->owner(), "clock unset");
        sched::clock_cancel(clock->clock());
    });
}

void *qelem_new(void *x, kov_method fn) noexcept {
    return enter<row("qelem_new")>(static_cast<void *>(nullptr), [&]() -> void * {
        if (!fn) {
            console(nullptr, "qelem_new: no function given");
            return nullptr;
        }
        return (new QelemObject(x, fn_cast<Tick>(fn)))->handle();
    });
}

void qelem_set(void *q) noexcept {
    enter<row("qelem_set")>([&] {
        QelemObject *qelem = lookup<QelemObject>(q, "qelem_set");
        if (!qelem) return;
        trace::event(qelem->owner(), "qelem set");
        sched::qelem_post(qelem->qelem());
    });
}

void qelem_free(void *q) noexcept {
    enter<row("qelem_free")>([&] {
        if (!q) return;
        QelemObject *qelem = lookup<QelemObject>(q, "qelem_free");
        if (qelem) trace::event(qelem, "freed");
        delete qelem;
    });
}

void defer(void *x, kov_method fn, symbol *s, short ac, atom *av) noexcept {
    enter<row("defer")>([&] {
        if (!fn) {
            console(nullptr, "defer: no function given");
            return;
        }
        // Run at once or queued, the callee always gets its own copy of the atoms.
        auto call = deferred_call(x, fn, s, ac, av, "defer runs");
        if (sched::current_context() == sched::Context::main) {
            call();
            return;
        }
        sched::post_main(x, std::move(call));
    });
}

void defer_low(void *x, kov_method fn, symbol *s, short ac, atom *av) noexcept {
    enter<row("defer_low")>([&] {
        if (!fn) {
            console(nullptr, "defer_low: no function given");
            return;
        }
        sched::post_low(x, deferred_call(x, fn, s, ac, av, "defer_low runs"));
    });
}

}  // extern "C"

namespace kov {

sched::Clock *clock_behind(const void *handle) {
    auto *c = dynamic_cast<ClockObject *>(find_live(handle));
    return c ? c->clock() : nullptr;
}

sched::Qelem *qelem_behind(const void *handle) {
    auto *q = dynamic_cast<QelemObject *>(find_live(handle));
    return q ? q->qelem() : nullptr;
}

}  // namespace kov
