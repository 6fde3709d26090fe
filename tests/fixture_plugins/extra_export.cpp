// Exports a function besides ext_main: a plug-in's one export is its entry.
#define FIXTURE_CLASS "extra_export"
#include "fixture.h"

void fixture_made(fixture *) {}
void fixture_freeing(fixture *) {}
void fixture_ticked(fixture *) {}
void fixture_fill_values(fixture *x, int32_t ac, atom *av) {
    fill_within(x, ac, av);
}

extern "C" __attribute__((visibility("default"))) int extra_export_version() {
    return 1;
}
