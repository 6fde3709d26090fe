// The "@name value..." groups a host box's creation arguments end with, set on its library
// object in order, as a patch author writes them.
#pragma once

#include <span>

#include "kovhost/library/library_object.hpp"

namespace kov::scene {

// The arguments before the first "@name" (the box's own, such as a drawing context).
std::span<atom> leading_args(std::span<atom> args);
// Sets each group on target; a name it has no attribute of, or one without a value, is one
// console line from box.
void set_creation_attributes(const HostObject &box, zel::LibraryObject &target, std::span<atom> args);
// A box that takes `takes` leading words says so in one line when given more (what it takes,
// in words: "the drawing context"), and is made without the rest.
void refuse_extra_leading(const HostObject &box, std::span<atom> args, size_t takes, const char *what);

}  // namespace kov::scene
