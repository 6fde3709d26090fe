/* Handing a plug-in's functions to the host for registration (class_new, class_addmethod,
   clock_new, qelem_new, defer...). */
#ifndef KOV_REGISTRATION_H
#define KOV_REGISTRATION_H

#include "kov_types.h"

/* KOV_METHOD(fn) hands any function to the host as a kov_method (class_new, class_addmethod,
   clock_new, qelem_new, defer...). It converts through void (*)(void), the one function type
   that -Wcast-function-type lets any function pointer be converted to and from. */
#ifdef __cplusplus
template <typename R, typename... A>
inline kov_method kov_method_of(R (*fn)(A...)) noexcept {
    return reinterpret_cast<kov_method>(reinterpret_cast<void (*)()>(fn));
}
#define KOV_METHOD(fn) kov_method_of(fn)
#else
#define KOV_METHOD(fn) ((kov_method)(void (*)(void))(fn))
#endif

#endif
