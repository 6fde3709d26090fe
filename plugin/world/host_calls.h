// Small helpers over the host's calling conventions: eight-slot pointer calls with the
// unused slots null, functions handed to the host as its generic method type, value lists
// and outlet counts.
#pragma once

#include <cstdint>

#include "kov/kov.h"

// object_method_imp with up to two arguments; the other slots are null.
inline void *obj_call(void *x, symbol *s, void *p1 = nullptr, void *p2 = nullptr) {
    return object_method_imp(x, s, p1, p2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// zel_object_method_imp with up to two arguments; the other slots are null.
inline void *zel_call(void *x, symbol *s, void *p1 = nullptr, void *p2 = nullptr) {
    return zel_object_method_imp(x, s, p1, p2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The host calls a registered function through the signature its registration implies.
template <typename R, typename... A>
inline kov_method as_method(R (*fn)(A...)) {
    return KOV_METHOD(fn);
}

// A value list is empty when either its count or its array says so.
inline bool has_values(int32_t argc, const atom *argv) {
    return argc != 0 && argv != nullptr;
}

// Outlet counts are 16-bit: a longer list is cut to what fits rather than wrapped.
inline short outlet_count(int32_t n) {
    if (n < 0) return 0;
    return n > INT16_MAX ? INT16_MAX : static_cast<short>(n);
}
