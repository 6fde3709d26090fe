// Attributes that take one word of a fixed list (a shape's blend, a texture's filter): finding
// the word, and naming the valid ones in a refusal.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "kov/kov.h"

namespace kov::scene {

// The word's place in the list, or -1 when s is none of them (or no symbol).
template <size_t N>
int word_index(const char *const (&words)[N], symbol *s) {
    for (size_t i = 0; i < N; ++i)
        if (s != nullptr && std::strcmp(s->s_name, words[i]) == 0) return int(i);
    return -1;
}

// "a, b, c", for the line that refuses a word.
template <size_t N>
std::string word_list(const char *const (&words)[N]) {
    std::string out;
    for (const char *w : words) out += (out.empty() ? "" : ", ") + std::string(w);
    return out;
}

// The first value as a symbol, or null.
inline symbol *symbol_at(const std::vector<atom> &v) {
    return !v.empty() && v[0].a_type == KOV_A_SYM ? v[0].a_w.w_sym : nullptr;
}

}  // namespace kov::scene
