// Sends to its outlet from its clock: outlets are for main and low.
#define FIXTURE_CLASS "clock_outlet"
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *x) {
    outlet_bang(x->outlet);
}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
