// Values a script gives an attribute (`set`, and `@name` creation arguments of `new`), checked
// against the attribute's declared type and count before anything is set.
#pragma once

#include <span>
#include <string>

#include "kov/kov_types.h"

namespace kov::cli {

// Empty when every value suits the type and there are no more than count of them (count < 1:
// any number); otherwise why not: "fps takes a float, not the symbol 3O", "size takes at most 2
// values, not 3". Numbers (long or float) suit long, char, float32 and float64 attributes;
// symbols suit symbol attributes; anything suits atom and other types. The host itself would
// drop the values past count without a word, which hides a typo in a script.
std::string attr_value_refusal(const symbol *attr, const symbol *type, long count,
                               std::span<const atom> values);

}  // namespace kov::cli
