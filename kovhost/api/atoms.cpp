// Atom setters and readers of KovAPI and zellib. Reading a value of another type gives a
// defined answer instead of reinterpreting the union.
#include <cmath>
#include <limits>

#include "kov/kov_api.h"
#include "kov/zel_api.h"
#include "kovhost/api/contract.hpp"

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

// The readers and writers in C++, which the forwarders below enter through their rows.
namespace {

kov_err set_long(atom *a, atom_long v) {
    if (!a) return KOV_ERR_GENERIC;
    a->a_type = KOV_A_LONG;
    a->a_w.w_long = v;
    return KOV_ERR_NONE;
}

kov_err set_sym(atom *a, symbol *s) {
    if (!a) return KOV_ERR_GENERIC;
    a->a_type = KOV_A_SYM;
    a->a_w.w_sym = s ? s : _zel_sym_nothing;
    return KOV_ERR_NONE;
}

atom_long get_long(const atom *a) {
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

atom_float get_float(const atom *a) {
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

symbol *get_sym(const atom *a) {
    if (!a || a->a_type != KOV_A_SYM || !a->a_w.w_sym) return _zel_sym_nothing;
    return a->a_w.w_sym;
}

bool in_list(long idx, long ac, const atom *av) {
    return av && idx >= 0 && idx < ac;
}

}  // namespace

using kov::contract::enter;
using kov::contract::row;

extern "C" {

kov_err atom_setlong(atom *a, atom_long v) noexcept {
    return enter<row("atom_setlong")>(KOV_ERR_GENERIC, [&] { return set_long(a, v); });
}

kov_err atom_setfloat(atom *a, atom_float v) noexcept {
    return enter<row("atom_setfloat")>(KOV_ERR_GENERIC, [&] {
        if (!a) return KOV_ERR_GENERIC;
        a->a_type = KOV_A_FLOAT;
        a->a_w.w_float = v;
        return KOV_ERR_NONE;
    });
}

kov_err atom_setsym(atom *a, symbol *s) noexcept {
    return enter<row("atom_setsym")>(KOV_ERR_GENERIC, [&] { return set_sym(a, s); });
}

kov_err atom_setobj(atom *a, void *o) noexcept {
    return enter<row("atom_setobj")>(KOV_ERR_GENERIC, [&] {
        if (!a) return KOV_ERR_GENERIC;
        a->a_type = KOV_A_OBJ;
        a->a_w.w_obj = o;
        return KOV_ERR_NONE;
    });
}

// A symbol or nothing reads as 0; a float is truncated toward zero.
atom_long atom_getlong(const atom *a) noexcept {
    return enter<row("atom_getlong")>(atom_long{0}, [&] { return get_long(a); });
}

atom_float atom_getfloat(const atom *a) noexcept {
    return enter<row("atom_getfloat")>(atom_float{0}, [&] { return get_float(a); });
}

symbol *atom_getsym(const atom *a) noexcept {
    return enter<row("atom_getsym")>(_zel_sym_nothing, [&] { return get_sym(a); });
}

void *atom_getobj(const atom *a) noexcept {
    return enter<row("atom_getobj")>(static_cast<void *>(nullptr), [&]() -> void * {
        return a && a->a_type == KOV_A_OBJ ? a->a_w.w_obj : nullptr;
    });
}

kov_err atom_arg_getfloat(float *c, long idx, long ac, const atom *av) noexcept {
    return enter<row("atom_arg_getfloat")>(KOV_ERR_GENERIC, [&] {
        if (!c || !in_list(idx, ac, av)) return KOV_ERR_GENERIC;
        *c = static_cast<float>(get_float(av + idx));
        return KOV_ERR_NONE;
    });
}

kov_err zel_atom_setlong(atom *a, atom_long v) noexcept {
    return enter<row("zel_atom_setlong")>(KOV_ERR_GENERIC, [&] { return set_long(a, v); });
}

kov_err zel_atom_setsym(atom *a, symbol *s) noexcept {
    return enter<row("zel_atom_setsym")>(KOV_ERR_GENERIC, [&] { return set_sym(a, s); });
}

atom_long zel_atom_getlong(const atom *a) noexcept {
    return enter<row("zel_atom_getlong")>(atom_long{0}, [&] { return get_long(a); });
}

symbol *zel_atom_getsym(const atom *a) noexcept {
    return enter<row("zel_atom_getsym")>(_zel_sym_nothing, [&] { return get_sym(a); });
}

kov_err zel_atom_arg_getsym(symbol **s, long idx, long ac, const atom *av) noexcept {
    return enter<row("zel_atom_arg_getsym")>(KOV_ERR_GENERIC, [&] {
        if (!s || !in_list(idx, ac, av)) return KOV_ERR_GENERIC;
        *s = get_sym(av + idx);
        return KOV_ERR_NONE;
    });
}

}  // extern "C"
