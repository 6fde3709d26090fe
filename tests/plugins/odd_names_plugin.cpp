// A plug-in whose class and selectors hold bytes JSON must escape or can't hold as they are:
// quotes, backslashes, control characters and bytes that aren't UTF-8.
#include <initializer_list>

#include "kov/kov.h"

namespace {

void odd_bang(void *) {}

void *odd_new(symbol *, long, atom *) {
    return nullptr;
}

}  // namespace

extern "C" void ext_main(void *) {
    kov_class *c =
        class_new("odd\xff", KOV_METHOD(odd_new), nullptr, sizeof(kov_object), nullptr, KOV_ARG_ANY, 0);
    for (const char *selector :
         {"quote\"back\\slash", "ctl\x01\t\n", "utf8-\xc3\xa9", "latin1-\xe9", "cut-\xc3"})
        class_addmethod(c, KOV_METHOD(odd_bang), selector, 0);
    class_register(gensym("box"), c);
}
