// A plug-in that breaks a thread rule on purpose: its clock callback sends from an outlet,
// which only main and low may do. Registers the class context_breaker, so kovhost finds it by
// name: a bang arms the clock.
#include <cstddef>

#include "kov/kov.h"

namespace {

struct breaker {
    kov_object header;
    void *outlet;
    void *clock;
};

kov_class *breaker_class = nullptr;

void breaker_tick(breaker *x) {
    outlet_bang(x->outlet);  // from the clock: a violation
}

void *breaker_new(symbol *, long, atom *) {
    auto *x = static_cast<breaker *>(kov_zel_object_alloc(breaker_class, gensym("context_breaker")));
    if (!x) return nullptr;
    x->outlet = bangout(x);
    x->clock = clock_new(x, KOV_METHOD(breaker_tick));
    return x;
}

void breaker_free(breaker *x) {
    if (x->clock) object_free(x->clock);
}

void breaker_bang(breaker *x) {
    clock_delay(x->clock, 5);
}

}  // namespace

extern "C" void ext_main(void *) {
    breaker_class = class_new("context_breaker", KOV_METHOD(breaker_new), KOV_METHOD(breaker_free),
                              sizeof(breaker), nullptr, KOV_ARG_ANY, 0);
    class_addmethod(breaker_class, KOV_METHOD(breaker_bang), "bang", 0);
    class_register(gensym("box"), breaker_class);
}
