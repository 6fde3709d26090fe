// Frame pacing: the enable/rate attributes and the clock that queues one frame per period.
// The clock callback only reads two fields and re-arms; all drawing happens on low.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "../world/forwarding.h"
#include "../world/host_calls.h"
#include "../world/symbols.h"
#include "../world/world_object.h"

namespace {

static_assert(std::atomic_ref<int32_t>::is_always_lock_free);
static_assert(std::atomic_ref<double>::is_always_lock_free);
static_assert(offsetof(world_object, enable) % std::atomic_ref<int32_t>::required_alignment == 0);
static_assert(offsetof(world_object, period_ms) % std::atomic_ref<double>::required_alignment == 0);

// enable and period_ms are read by the clock context while low may be writing them.
int32_t load_enable(world_object *x) {
    return std::atomic_ref<int32_t>(x->enable).load(std::memory_order_relaxed);
}
void store_enable(world_object *x, int32_t v) {
    std::atomic_ref<int32_t>(x->enable).store(v, std::memory_order_relaxed);
}
double load_period(world_object *x) {
    return std::atomic_ref<double>(x->period_ms).load(std::memory_order_relaxed);
}

// The three rate fields are always set together, so that they agree.
void store_rate(world_object *x, double period_ms, int32_t interval, float fps) {
    std::atomic_ref<double>(x->period_ms).store(period_ms, std::memory_order_relaxed);
    x->interval = interval;
    x->fps = fps;
}

// Rounded period for display: out of the 32-bit range, or not a number, shows INT32_MIN.
int32_t display_interval(double p) {
    const double t = std::trunc(p + 0.5);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(t);
}

}  // namespace

// runs on: main, low (attribute setter)
kov_err enable_set(world_object *x, void *, int32_t argc, atom *argv) {
    if (!has_values(argc, argv)) return 0;
    const auto v = static_cast<int32_t>(atom_getlong(argv));
    if (v == load_enable(x)) return 0;
    store_enable(x, v);
    defer(x, as_method(world_schedule), nullptr, 0, nullptr);
    return 0;
}

// runs on: main, low (attribute setter). Accepts anything and keeps nothing.
kov_err displaylink_set(world_object *, void *, int32_t, atom *) {
    return 0;
}

// runs on: main, low (attribute setter)
kov_err interval_set(world_object *x, void *, int32_t argc, atom *argv) {
    if (!has_values(argc, argv)) return 0;
    const auto n = static_cast<int32_t>(atom_getlong(argv));
    if (n == 0) {
        store_rate(x, 0.0, 0, 0.0f);
    } else {
        const double ms = static_cast<double>(n);
        store_rate(x, ms, n, static_cast<float>(1.0 / (ms / 1000.0)));
    }
    object_attr_touch(x, gensym("fps"));
    return 0;
}

// runs on: main, low (attribute setter)
kov_err fps_set(world_object *x, void *, int32_t argc, atom *argv) {
    if (!has_values(argc, argv)) return 0;
    const auto f = static_cast<float>(atom_getfloat(argv));
    if (f == 0.0f) {  // -0.0 too, which is shown as +0.0
        store_rate(x, 0.0, 0, 0.0f);
    } else {
        const double p = (1.0 / static_cast<double>(f)) * 1000.0;
        store_rate(x, p, display_interval(p), f);
    }
    object_attr_touch(x, gensym("interval"));
    return 0;
}

// runs on: main, low (attribute setter). Forwarded even without a value.
kov_err sync_set(world_object *x, void *attr, int32_t argc, atom *argv) {
    window_attr_set(x, attr, argc, argv);
    if (has_values(argc, argv) && atom_getlong(argv) == 0) object_attr_setlong(x, gensym("displaylink"), 0);
    return 0;
}

void world_int(world_object *x, atom_long n) {
    object_attr_setlong(x, world_syms.enable, static_cast<atom_long>(static_cast<int32_t>(n)));
}

// Acts on enable as it is now, not on the value that deferred it.
void world_schedule(world_object *x, symbol *, long, atom *) {
    if (load_enable(x) != 0)
        clock_delay(x->clock, 0);
    else
        clock_unset(x->clock);
}

void world_tick(world_object *x) {
    if (load_enable(x) == 0) return;
    qelem_set(x->qelem);
    const double p = load_period(x);
    clock_fdelay(x->clock, p > 1.0 ? p : 1.0);  // NaN fails the comparison too
}

void world_qdraw(world_object *x) {
    world_draw(x, world_syms.draw, 0, nullptr);
}
