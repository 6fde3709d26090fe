// Small helpers over the host's calling conventions: eight-slot pointer calls with the
// unused slots null, and functions handed to the host as its generic method type.
#pragma once

#include "../host/kov.h"

// object_method_imp with up to two arguments; the other slots are null.
inline void *obj_call(void *x, symbol *s, void *p1 = nullptr, void *p2 = nullptr) {
    return object_method_imp(x, s, p1, p2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// zel_object_method_imp with up to two arguments; the other slots are null.
inline void *zel_call(void *x, symbol *s, void *p1 = nullptr, void *p2 = nullptr) {
    return zel_object_method_imp(x, s, p1, p2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The host calls a registered function through the signature its registration implies;
// going through void(*)() keeps the cast free of function-type warnings.
template <typename R, typename... A>
inline kov_method as_method(R (*fn)(A...)) {
    return reinterpret_cast<kov_method>(reinterpret_cast<void (*)()>(fn));
}
