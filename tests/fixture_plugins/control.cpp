// Breaks no rule: the fixture body as it should be used, which validate and run --strict pass.
#define FIXTURE_CLASS "control"
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
