/* counter: a small plug-in built against the installed Kov package. A box "counter START"
   sends START, START + 1, ... out of its outlet, one number per bang; an int sets the next one. */
#include <stddef.h>

#include "kov/kov.h"

typedef struct counter {
    kov_object header; /* every host object starts with this */
    void *outlet;      /* owned by the box; freed with it */
    atom_long next;
} counter;

static kov_class *counter_class;

/* runs on: main */
static void *counter_new(symbol *s, long ac, atom *av) {
    (void)s;
    counter *x = (counter *)kov_zel_object_alloc(counter_class, gensym("counter"));
    if (x == NULL) return NULL;
    x->outlet = outlet_new(x, NULL);
    if (x->outlet == NULL) return NULL; /* out of memory: the host takes back the record */
    x->next = ac > 0 ? atom_getlong(av) : 0;
    return x;
}

/* runs on: main */
static void counter_free(counter *x) {
    (void)x; /* the host frees the record and its outlet */
}

/* runs on: main, low */
static void counter_bang(counter *x) {
    atom a;
    atom_setlong(&a, x->next++);
    outlet_anything(x->outlet, gensym("int"), 1, &a);
}

/* runs on: main, low */
static void counter_int(counter *x, atom_long n) {
    x->next = n;
}

void ext_main(void *r) {
    (void)r;
    counter_class = class_new("counter", KOV_METHOD(counter_new), KOV_METHOD(counter_free), sizeof(counter),
                              NULL, KOV_ARG_ANY, 0);
    class_addmethod(counter_class, KOV_METHOD(counter_bang), "bang", 0);
    class_addmethod(counter_class, KOV_METHOD(counter_int), "int", KOV_ARG_LONG, 0);
    class_register(gensym("box"), counter_class);
}
