// The error object: while a frame is drawn, errors that companions report are printed on
// the console under the name of the object drawing the frame, with the companion's own.
// Outside a frame the plug-in box whose code called the companion stands in for it.
#pragma once

#include <string_view>

#include "kovhost/api/object.hpp"

namespace kov::zel {

// The current error object, or null.
HostObject *error_object();
// Prints text on the console attributed to the current error object, else to the plug-in box
// at work on this thread, else to from alone.
void report_error(const HostObject *from, std::string_view text);

}  // namespace kov::zel
