// Small helpers over the host's calling conventions: values in pointer slots, eight-slot
// calls with the unused slots null, functions handed to the host as its generic method type,
// value lists and outlet counts.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "kov/kov.h"

// A number, a text or a function in one of the host's pointer slots.
inline void *slot(long v) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(v));
}
// The text must end in a NUL where the view ends: slots carry C strings.
inline void *slot(std::string_view text) {
    return const_cast<char *>(text.data());
}
template <typename F>
requires std::is_function_v<F>
inline void *slot(F *fn) {
    return fn ? reinterpret_cast<void *>(fn) : nullptr;
}

// object_method_imp with up to two arguments; the other slots are null.
inline void *obj_call(void *x, symbol *s, void *p1 = nullptr, void *p2 = nullptr) {
    return object_method_imp(x, s, p1, p2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// zel_object_method_imp with up to three arguments; the other slots are null.
inline void *zel_call(void *x, symbol *s, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr) {
    return zel_object_method_imp(x, s, p1, p2, p3, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A library-side companion made with one creation argument (its name or drawing context).
inline void *new_companion(const char *class_name, void *arg) {
    return zel_object_new_imp(gensym(class_name), arg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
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
