// Looking at the host's live objects from a test: finding them by class, reading their
// attributes as text or numbers and setting them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::test {

// An attribute of any object read through the host's attribute call: "V1 V2…", or
// "error N" when the read fails.
std::string attr(void *obj, std::string_view name);
// The first value of an attribute as a number (0 when it has none, failing the test when
// the read fails).
atom_long attr_long(void *obj, std::string_view name);
double attr_float(void *obj, std::string_view name);
// Sets an attribute through the host's attribute call.
kov_err set_attr(void *obj, std::string_view name, Atoms value);
// Values formatted the way attr() and the trace print them.
std::string values_text(const Atoms &values);
std::string floats_text(std::initializer_list<float> values);
// The live host objects of a class.
std::vector<HostObject *> live_of_class(std::string_view class_name);
// The only live object of a class, failing the test when there isn't exactly one.
void *only(std::string_view class_name);

}  // namespace kov::test
