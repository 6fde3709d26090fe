// Calls its companion after freeing it.
#define FIXTURE_CLASS "call_after_free"
#include "fixture.h"

void fixture_made(fixture *x) {
    x->companion = make_companion();
}
void fixture_freeing(fixture *x) {
    if (!x->companion) return;
    zel_object_free(x->companion);
    zel_object_method_imp(x->companion, gensym("getfinalpassoutname"), nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}
