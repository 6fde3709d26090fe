// Frees a zel_getbytes block with sysmem_freeptr instead of zel_freebytes.
#define FIXTURE_CLASS "wrong_allocator"
#include "fixture.h"

void fixture_made(fixture *x) {
    x->block = zel_getbytes(16);
}
void fixture_freeing(fixture *x) {
    sysmem_freeptr(x->block);
}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
