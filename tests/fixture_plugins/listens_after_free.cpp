// Attaches itself as a listener and never detaches.
#define FIXTURE_CLASS "listens_after_free"
#include "fixture.h"

void fixture_made(fixture *x) {
    zel_object_attach(gensym("fixture_listened_name"), x);
}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
