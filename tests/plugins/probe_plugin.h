// A small plug-in for the host's own tests: its record, shared with the tests that read it.
// Each handler appends a word to the record's log, so a test sees what ran and in what order.
#pragma once

#include <stdint.h>

#include "kov/kov.h"

#define PROBE_GUARD 0x5a5a5a5a

typedef struct probe_object {
    kov_object header;
    void *obex;
    int32_t l;
    int32_t guard1;  // stays PROBE_GUARD: a host write wider than int32 would hit it
    float f;
    int32_t guard2;
    symbol *s;
    int32_t arr[3];
    int32_t guard3;
    float fa[2];
    double d;
    int32_t usurp;
    int32_t plug_value[3];  // read and written by the plug-in's own accessors
    void *out_left;         // outlet 0: a "zel_matrix" outlet, re-made by "recreate"
    void *out_bang;         // outlet 1
    void *out_dump;         // outlet 2, the dump-out
    char log[1024];
    int32_t frees;
} probe_object;
