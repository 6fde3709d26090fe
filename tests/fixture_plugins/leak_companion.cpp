// Makes a companion and never frees it.
#define FIXTURE_CLASS "leak_companion"
#include "fixture.h"

void fixture_made(fixture *x) {
    x->companion = make_companion();
}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
