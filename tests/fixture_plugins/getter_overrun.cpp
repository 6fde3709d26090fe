// Fills a supplied array with four values whatever count it was given.
#define FIXTURE_CLASS "getter_overrun"
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t, atom *av) {
    for (int i = 0; i < 4; ++i) atom_setlong(&av[i], x->values[i % 2]);
}
