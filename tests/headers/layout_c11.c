/* The host headers as a C11 plug-in sees them: they must compile cleanly, and the layouts a
   C compiler gives their records must be the ones the C++ side uses. */
#include <stddef.h>

#include "kov/kov.h"

size_t c11_layout(int which);

size_t c11_layout(int which) {
    switch (which) {
        case 0:
            return sizeof(atom);
        case 1:
            return offsetof(atom, a_w);
        case 2:
            return sizeof(kov_object);
        case 3:
            return sizeof(matrix_info);
        case 4:
            return offsetof(matrix_info, planecount);
        case 5:
            return sizeof(symbol);
        default:
            return 0;
    }
}
