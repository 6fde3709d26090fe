// The one OpenGL context of the process, shared by every window and texture: off-screen on
// Mesa's surfaceless EGL platform.
#pragma once

#include <string>

namespace kov::companions::gl {

// Makes the context on first use; false, with why in *error, when none can be made.
bool start_context(std::string *error);
// Makes the context current on this thread (companions draw on the main thread only).
void make_current();

}  // namespace kov::companions::gl
