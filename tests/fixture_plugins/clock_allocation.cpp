// Allocates in its clock: host memory is not to be asked for in the clock context.
#define FIXTURE_CLASS "clock_allocation"
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {
    zel_freebytes(zel_getbytes(16), 16);
}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
