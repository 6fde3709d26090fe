// Values a script gives an attribute (`set`, and `@name` creation arguments of `new`), checked
// against the attribute's declared type before anything is set.
#pragma once

#include <span>
#include <string>

#include "kov/kov_types.h"

namespace kov::cli {

// Empty when every value suits the type; otherwise why not: "fps takes a float, not the
// symbol 3O". Numbers (long or float) suit long, char, float32 and float64 attributes; symbols
// suit symbol attributes; anything suits atom and other types.
std::string attr_value_refusal(const symbol *attr, const symbol *type, std::span<const atom> values);

}  // namespace kov::cli
