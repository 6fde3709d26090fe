// Atom setters and readers of KovAPI and zellib. Reading a value of another type gives a
// defined answer instead of reinterpreting the union.
#include <cmath>
#include <limits>

#include "kov/kov_api.h"
#include "kov/zel_api.h"

namespace {

atom_long float_to_long(double v) {
    // Truncate toward zero; NaN and values outside the long range would be undefined in a cast.
    if (std::isnan(v)) return 0;
    constexpr double lo = -9223372036854775808.0;  // -2^63, exact
    constexpr double hi = 9223372036854775808.0;   // 2^63, exact, one past the largest long
    if (v <= lo) return std::numeric_limits<atom_long>::min();
    if (v >= hi) return std::numeric_limits<atom_long>::max();
    return static_cast<atom_long>(v);
}

}  // namespace

extern "C" {

kov_err atom_setlong(atom *a, atom_long v) {
    if (!a) return KOV_ERR_GENERIC;
    a->a_type = KOV_A_LONG;
    a->a_w.w_long = v;
    return KOV_ERR_NONE;
}

kov_err atom_setfloat(atom *a, atom_float v) {
    if (!a) return KOV_ERR_GENERIC;
    a->a_type = KOV_A_FLOAT;
    a->a_w.w_float = v;
    return KOV_ERR_NONE;
}

kov_err atom_setsym(atom *a, symbol *s) {
    if (!a) return KOV_ERR_GENERIC;
    a->a_type = KOV_A_SYM;
    a->a_w.w_sym = s ? s : _zel_sym_nothing;
    return KOV_ERR_NONE;
}

kov_err atom_setobj(atom *a, void *o) {
    if (!a) return KOV_ERR_GENERIC;
    a->a_type = KOV_A_OBJ;
    a->a_w.w_obj = o;
    return KOV_ERR_NONE;
}

atom_long atom_getlong(const atom *a) {
    if (!a) return 0;
    switch (a->a_type) {
        case KOV_A_LONG:
            return a->a_w.w_long;
        case KOV_A_FLOAT:
            return float_to_long(a->a_w.w_float);
        default:
            return 0;
    }
}

atom_float atom_getfloat(const atom *a) {
    if (!a) return 0.0;
    switch (a->a_type) {
        case KOV_A_LONG:
            return static_cast<atom_float>(a->a_w.w_long);
        case KOV_A_FLOAT:
            return a->a_w.w_float;
        default:
            return 0.0;
    }
}

symbol *atom_getsym(const atom *a) {
    if (!a || a->a_type != KOV_A_SYM || !a->a_w.w_sym) return _zel_sym_nothing;
    return a->a_w.w_sym;
}

void *atom_getobj(const atom *a) {
    if (!a || a->a_type != KOV_A_OBJ) return nullptr;
    return a->a_w.w_obj;
}

kov_err atom_arg_getfloat(float *c, long idx, long ac, const atom *av) {
    if (!c || !av || idx < 0 || idx >= ac) return KOV_ERR_GENERIC;
    *c = static_cast<float>(atom_getfloat(av + idx));
    return KOV_ERR_NONE;
}

kov_err zel_atom_setlong(atom *a, atom_long v) {
    return atom_setlong(a, v);
}
kov_err zel_atom_setsym(atom *a, symbol *s) {
    return atom_setsym(a, s);
}
atom_long zel_atom_getlong(const atom *a) {
    return atom_getlong(a);
}
symbol *zel_atom_getsym(const atom *a) {
    return atom_getsym(a);
}

kov_err zel_atom_arg_getsym(symbol **s, long idx, long ac, const atom *av) {
    if (!s || !av || idx < 0 || idx >= ac) return KOV_ERR_GENERIC;
    *s = atom_getsym(av + idx);
    return KOV_ERR_NONE;
}

}  // extern "C"
