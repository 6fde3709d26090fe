// Looking at the host's live objects from a test: finding them by class and reading their
// attributes as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"

namespace kov::test {

// An attribute of any object read through the host's attribute call: "V1 V2…", or
// "error N" when the read fails.
std::string attr(void *obj, std::string_view name);
// The live host objects of a class.
std::vector<HostObject *> live_of_class(std::string_view class_name);
// The only live object of a class, failing the test when there isn't exactly one.
void *only(std::string_view class_name);

}  // namespace kov::test
