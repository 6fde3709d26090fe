// How each companion is made, for the one table that registers them all
// (companion_classes.cpp). Classes with a header of their own are made there directly.
#pragma once

#include <memory>
#include <span>

#include "kovhost/library/library_object.hpp"

namespace kov::companions {

// Each from the name it is given: the first symbol of its box, or its first slot.
std::unique_ptr<zel::LibraryObject> make_render(symbol *drawto);
std::unique_ptr<zel::LibraryObject> make_handle(symbol *drawto);
std::unique_ptr<zel::LibraryObject> make_asyncread(symbol *drawto);
std::unique_ptr<zel::LibraryObject> make_matrix_wrapper(symbol *name);

// zel_object_new_imp(class, count, atoms): the renderer takes its context from the atoms.
std::unique_ptr<zel::LibraryObject> make_render_from_slots(const Slots &slots);

}  // namespace kov::companions
