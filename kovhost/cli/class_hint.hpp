// The class a misspelt class name most likely meant, for the line that says it is unknown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kov::cli {

// The host box class, or plug-in in one of dirs, within two edits of name (the nearest, the
// first of a tie), or empty.
std::string nearest_class(std::string_view name, const std::vector<std::string> &dirs);

}  // namespace kov::cli
