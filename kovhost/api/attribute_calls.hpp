// The attribute calls the object API's own files share (typed attribute objects, set, get and
// the "get..." messages); nothing outside kovhost/api uses them.
#pragma once

#include <span>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/object.hpp"

namespace kov {

// Attribute objects from zel_object_new_imp's slots; null (with a console line) when the
// slots do not describe one.
void *make_attr_object(bool array, const Slots &slots);

// The attribute calls every entry shares. The set path decides whether a plug-in box's
// set runs now or is queued to low.
kov_err set_attribute(HostObject &o, symbol *name, std::span<atom> value);
kov_err get_attribute(HostObject &o, symbol *name, int32_t *ac, atom **av);
// "get"+name: reads the attribute and sends it from the dump-out, from low when its flags
// ask for that and the caller is elsewhere.
void get_message(HostObject &o, symbol *name);
// The attribute name a "get..." selector asks for, when the object has one.
symbol *get_selector_attr(HostObject &o, symbol *sel);
bool object_has_attr(HostObject &o, symbol *name);

// Forgetting an object's sets still waiting for low.
void forget_pending_sets(const void *handle);

}  // namespace kov
