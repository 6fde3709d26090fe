// How the host prints values: numbers, symbols, atoms and messages, in the one form used by
// the console, the trace and the kovhost command.
#pragma once

#include <span>
#include <string>

#include "kov/kov_types.h"

namespace kov {

std::string format_long(atom_long v);
// Shortest text that reads back as the same double, always with a point or an exponent:
// 60.0, 0.2, 1e+30, nan, inf, -inf.
std::string format_float(double v);
// Shortest text that reads back as the same float32: 58.82353.
std::string format_float32(float v);
// Bare, or in double quotes with \" and \\ when empty or holding blanks, quotes, # or \.
std::string format_symbol(const symbol *s);
// An object by its trace name; "null" for none, "?" for a pointer that is no host object.
std::string format_object(const void *handle);
std::string format_atom(const atom &a);
// Atoms separated by single blanks.
std::string format_atoms(std::span<const atom> av);
// "SELECTOR ARG…".
std::string format_message(const symbol *selector, std::span<const atom> av);

}  // namespace kov
