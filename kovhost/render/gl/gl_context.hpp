// The one OpenGL context of the process, shared by every window and texture: off-screen on
// Mesa's surfaceless EGL platform, or the on-screen display's when there is one.
#pragma once

#include <functional>
#include <string>

namespace kov::render::gl {

// Uses a context made elsewhere (the display's, which its windows share) instead of making
// one: make_current binds it on the calling thread. Call before anything uses OpenGL.
void use_foreign_context(std::function<void()> make_current);
// Makes the context on first use; false, with why in *error, when none can be made.
bool start_context(std::string *error);
// Makes the context current on this thread (companions draw on the main thread only).
void make_current();

// Whether the driver refused the storage (a texture's, a buffer's) asked for since the last
// call: GL says so only through its error flag, which this reads and clears. Call
// forget_errors() before asking, so that an earlier call's error is not taken for it.
bool storage_refused();
void forget_errors();
// For tests: the next n storage requests count as refused, as a driver out of memory would.
void refuse_storage(int n);

}  // namespace kov::render::gl
