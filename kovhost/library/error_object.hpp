// The error object: while a frame is drawn, errors that companions report are printed on
// the console under the name of the object drawing the frame, not the companion's own.
#pragma once

#include <string_view>

#include "kovhost/api/object.hpp"

namespace kov::zel {

// The current error object, or null.
HostObject *error_object();
// Prints text on the console attributed to the current error object, or to from when there
// is none.
void report_error(const HostObject *from, std::string_view text);

}  // namespace kov::zel
