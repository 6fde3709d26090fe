// Symbol interning for the host's own C++ code: the same table gensym uses.
#pragma once

#include <string_view>

#include "kov/kov_types.h"

namespace kov {

// One symbol per text, never null, never freed; safe from any thread. Unlike gensym the
// text may hold any bytes, embedded NULs included.
symbol *intern(std::string_view text);

// For a query selector "getNAME", the symbol NAME; null for any other selector. Worked out
// once per selector and kept, so a query answered every frame interns nothing.
symbol *get_selector_name(symbol *selector);

}  // namespace kov
