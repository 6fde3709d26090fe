// Attribute values against declared types: a symbol is never silently read as the number 0.
#include "kovhost/cli/attr_types.hpp"

#include "kov/kov.h"
#include "kovhost/api/format.hpp"

namespace kov::cli {
namespace {

enum class Wants { number, symbol, anything };

Wants wants(const symbol *type, const char **word) {
    if (type == _zel_sym_float32 || type == _zel_sym_float64) {
        *word = "a float";
        return Wants::number;
    }
    if (type == _zel_sym_long) {
        *word = "a long";
        return Wants::number;
    }
    if (type == _zel_sym_char) {
        *word = "a char";
        return Wants::number;
    }
    if (type == _zel_sym_symbol) {
        *word = "a symbol";
        return Wants::symbol;
    }
    return Wants::anything;
}

std::string describe(const atom &a) {
    switch (a.a_type) {
        case KOV_A_LONG:
            return "the long " + format_atom(a);
        case KOV_A_FLOAT:
            return "the float " + format_atom(a);
        case KOV_A_SYM:
            return "the symbol " + format_atom(a);
        default:
            return "an object";
    }
}

}  // namespace

std::string attr_value_refusal(const symbol *attr, const symbol *type, long count,
                               std::span<const atom> values) {
    if (count > 0 && values.size() > static_cast<size_t>(count)) {
        const std::string most = count == 1 ? "one value" : "at most " + std::to_string(count) + " values";
        return std::string(attr->s_name) + " takes " + most + ", not " + std::to_string(values.size());
    }
    const char *word = "";
    Wants w = wants(type, &word);
    if (w == Wants::anything) return {};
    for (const atom &a : values) {
        bool number = a.a_type == KOV_A_LONG || a.a_type == KOV_A_FLOAT;
        bool fits = w == Wants::number ? number : a.a_type == KOV_A_SYM;
        if (!fits) return std::string(attr->s_name) + " takes " + word + ", not " + describe(a);
    }
    return {};
}

}  // namespace kov::cli
