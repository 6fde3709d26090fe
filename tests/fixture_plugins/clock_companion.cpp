// Calls a companion from its clock: companions may be called only from main or low.
#define FIXTURE_CLASS "clock_companion"
#include "fixture.h"

void fixture_made(fixture *x) {
    x->companion = make_companion();
}
void fixture_freeing(fixture *x) {
    if (x->companion) zel_object_free(x->companion);
}
void fixture_ticked(fixture *x) {
    zel_object_method_imp(x->companion, gensym("getfinalpassoutname"), nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
