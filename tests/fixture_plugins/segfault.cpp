// Dereferences a null pointer in its "bang" method: a plug-in's crash, which kovhost names
// (class, method, script line or frame) before it dies of the signal.
#define FIXTURE_CLASS "segfault"
#define FIXTURE_BANG_HOOK
#include <cstdint>

#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
void fixture_banged(fixture *x) {
    // Not null itself, so that the undefined-behaviour sanitizer lets the fault happen.
    int *volatile nowhere = reinterpret_cast<int *>(std::uintptr_t{16});
    x->values[0] = *nowhere;
}
