// Allocates two atoms for its attribute and answers eight: every reader would read past the block.
#define FIXTURE_CLASS "getter_count"
#define FIXTURE_ANSWERED_COUNT 8
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
