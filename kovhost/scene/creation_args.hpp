// The "@name value..." groups a host box's creation arguments end with, set on its library
// object in order, as a patch author writes them.
#pragma once

#include <span>

#include "kovhost/library/library_object.hpp"

namespace kov::scene {

// The arguments before the first "@name" (the box's own, such as a drawing context).
std::span<atom> leading_args(std::span<atom> args);
// Sets each group on target; a name it has no attribute of is one console line from box.
void set_creation_attributes(const HostObject &box, zel::LibraryObject &target, std::span<atom> args);

}  // namespace kov::scene
