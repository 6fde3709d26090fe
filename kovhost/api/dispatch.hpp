// Dispatch for the host's own C++ code: the calls behind typedmess, object_method_typed and
// object_method_imp on an object already resolved, without their context check, handle
// lookup and exception guard, which the entry that led here has made already.
#pragma once

#include <span>

#include "kovhost/api/object.hpp"

namespace kov {

// A message as from a patch (typedmess): the answer, if it is an object, is the result.
void *send_message(HostObject &o, symbol *sel, std::span<atom> args);
// A typed call (object_method_typed); rv, when given, receives the answer.
kov_err typed_call(HostObject &o, symbol *sel, std::span<atom> args, atom *rv);
// An eight-slot call (object_method_imp): a plug-in box's method, or a companion's handler,
// traced as the message it is.
void *slot_call(HostObject &o, symbol *sel, const Slots &slots);

}  // namespace kov
