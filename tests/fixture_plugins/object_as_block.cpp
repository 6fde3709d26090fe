// Gives an atom array, an object with a free of its own, to sysmem_freeptr, as if it were a block
// (and then frees it properly): without the host's check, glibc would abort the run.
#define FIXTURE_CLASS "object_as_block"
#include "fixture.h"

void fixture_made(fixture *x) {
    x->companion = atomarray_new(0, nullptr);
}
void fixture_freeing(fixture *x) {
    sysmem_freeptr(x->companion);
    freeobject(x->companion);
}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
