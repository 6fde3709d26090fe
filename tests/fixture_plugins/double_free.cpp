// Frees its block twice.
#define FIXTURE_CLASS "double_free"
#include "fixture.h"

void fixture_made(fixture *x) {
    x->block = zel_getbytes(16);
}
void fixture_freeing(fixture *x) {
    zel_freebytes(x->block, 16);
    if (x->block) zel_freebytes(x->block, 16);
}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
