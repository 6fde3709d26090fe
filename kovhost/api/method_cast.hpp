// Calling a plug-in's registered function through the signature its registration implies.
#pragma once

#include "kov/kov_types.h"

namespace kov {

template <typename F>
inline F fn_cast(kov_method m) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m));
}

}  // namespace kov
