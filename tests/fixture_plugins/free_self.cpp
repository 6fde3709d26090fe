// Frees itself from its own "bang" method and goes on using its record, as a method that
// decides its object is done might: the host must not pull the record out from under it.
#define FIXTURE_CLASS "free_self"
#define FIXTURE_BANG_HOOK
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
void fixture_banged(fixture *x) {
    object_free(x);
    x->values[1] = 7;  // still its own until the method returns
    outlet_bang(x->outlet);
}
