// Names the host's own C++ code compares against, interned once: S<"drawto">() is the symbol
// for "drawto", looked up on its first use and kept, so a frame pays for no interning.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "kovhost/api/symbols.hpp"

namespace kov {

// A string literal carried as a template argument.
template <size_t N>
struct Text {
    constexpr Text(const char (&s)[N]) { std::copy_n(s, N, chars); }
    constexpr std::string_view view() const { return {chars, N - 1}; }
    char chars[N];
};

// Hidden: each library keeps its own cache of the same interned symbol, where exported ones
// cost the dynamic loader symbol look-ups per name (the cache, its guard) at every start of
// the process.
template <Text T>
__attribute__((visibility("hidden"))) symbol *S() {
    static symbol *const interned = intern(T.view());
    return interned;
}

}  // namespace kov
