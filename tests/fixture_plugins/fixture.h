// The shared body of the fixture plug-ins: one well-behaved class (an outlet, a clock that
// re-arms itself, a two-long attribute) with four places where a fixture breaks one rule.
// Each fixture_plugins/NAME.cpp includes this once and defines the four hooks; it becomes
// NAME.so with the class NAME, for `kovhost validate` to catch.
#pragma once

#include <cstddef>

#include "kov/kov.h"

struct fixture {
    kov_object ob;
    void *obex;
    void *outlet;     // owned by the object
    void *clock;      // owned; freed in fixture_free
    void *companion;  // what a fixture made for itself
    void *block;      // what a fixture allocated for itself
    atom_long values[2];
};

// The four hooks: the end of the constructor, the start of the free, every clock tick, and
// the reading of "values" into an array the caller supplied.
void fixture_made(fixture *x);
void fixture_freeing(fixture *x);
void fixture_ticked(fixture *x);
void fixture_fill_values(fixture *x, int32_t ac, atom *av);
// A fifth, for the fixture that defines FIXTURE_BANG_HOOK: what "bang" does besides its bang.
#ifdef FIXTURE_BANG_HOOK
void fixture_banged(fixture *x);
#endif

#ifndef FIXTURE_CLASS
#error "define FIXTURE_CLASS before including fixture.h"
#endif

namespace {

kov_class *fixture_class = nullptr;

template <auto F>
kov_method method_of() {
    return reinterpret_cast<kov_method>(reinterpret_cast<void (*)()>(F));
}

[[maybe_unused]] void *make_companion() {
    return zel_object_new_imp(gensym("zel_gl_node"), gensym("fixture_context"), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
}

// runs on: clock
void fixture_tick(fixture *x) {
    clock_fdelay(x->clock, 10.0);
    fixture_ticked(x);
}

// runs on: main
void fixture_free(fixture *x) {
    // The clock first: freeing it waits for a tick under way on the clock thread, which may
    // still use what fixture_freeing frees (a use after free that is not this fixture's rule).
    object_free(x->clock);
    fixture_freeing(x);
}

// runs on: main
void *fixture_new(symbol *, long, atom *) {
    auto *x = static_cast<fixture *>(kov_zel_object_alloc(fixture_class, gensym(FIXTURE_CLASS)));
    if (!x) return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->clock = clock_new(x, method_of<fixture_tick>());
    if (!x->outlet || !x->clock) {
        if (x->clock) object_free(x->clock);
        return nullptr;
    }
    // The clock last: in real time its first tick may come before the next line runs, and it
    // reads what fixture_made writes.
    fixture_made(x);
    clock_delay(x->clock, 1);
    return x;
}

// runs on: main, low
void fixture_bang(fixture *x) {
    outlet_bang(x->outlet);
#ifdef FIXTURE_BANG_HOOK
    fixture_banged(x);
#endif
}

// runs on: main, low
kov_err values_get(fixture *x, void *, int32_t *ac, atom **av) {
    if (*ac == 0 || !*av) {
        *av = static_cast<atom *>(zel_getbytes(2 * static_cast<long>(sizeof(atom))));
        if (!*av) return KOV_ERR_OUT_OF_MEMORY;
#ifndef FIXTURE_ANSWERED_COUNT
#define FIXTURE_ANSWERED_COUNT 2
#endif
        *ac = FIXTURE_ANSWERED_COUNT;  // what it allocated, unless a fixture says otherwise
        for (int i = 0; i < 2; ++i) atom_setlong(&(*av)[i], x->values[i]);
        return KOV_ERR_NONE;
    }
    fixture_fill_values(x, *ac, *av);
    if (*ac > 2) *ac = 2;
    return KOV_ERR_NONE;
}

// runs on: main, low
kov_err values_set(fixture *x, void *, int32_t ac, atom *av) {
    for (int32_t i = 0; i < ac && i < 2; ++i) x->values[i] = atom_getlong(&av[i]);
    return KOV_ERR_NONE;
}

// The one correct way to fill a supplied array: never past ac.
[[maybe_unused]] void fill_within(fixture *x, int32_t ac, atom *av) {
    for (int32_t i = 0; i < ac && i < 2; ++i) atom_setlong(&av[i], x->values[i]);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void *) {
    fixture_class = class_new(FIXTURE_CLASS, method_of<fixture_new>(), method_of<fixture_free>(),
                              sizeof(fixture), nullptr, KOV_ARG_ANY, 0);
    kov_zel_class_obex_setup(fixture_class, offsetof(fixture, obex));
    class_addmethod(fixture_class, method_of<fixture_bang>(), "bang", 0);
    long flags = KOV_ATTR_GET_DEFER_LOW | KOV_ATTR_SET_USURP_LOW;
    void *attr = zel_object_new_imp(
        _zel_sym_zel_attr_offset_array, const_cast<char *>("values"), _zel_sym_long,
        reinterpret_cast<void *>(2L), reinterpret_cast<void *>(flags),
        reinterpret_cast<void *>(method_of<values_get>()), reinterpret_cast<void *>(method_of<values_set>()),
        nullptr, reinterpret_cast<void *>(offsetof(fixture, values)));
    kov_zel_class_addattr(fixture_class, attr);
    class_register(_zel_sym_box, fixture_class);
}
