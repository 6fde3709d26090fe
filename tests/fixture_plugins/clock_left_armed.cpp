// Arms a second clock of its own and never frees it: at its free the clock is still armed,
// and its tick would call into the freed box.
#define FIXTURE_CLASS "clock_left_armed"
#include "fixture.h"

namespace {
void never_due(fixture *) {}
}  // namespace

void fixture_made(fixture *x) {
    x->companion = clock_new(x, method_of<never_due>());
    clock_delay(x->companion, 100000);
}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
