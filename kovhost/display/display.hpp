// The on-screen display of `kovhost run --display`: SDL2 windows sharing one OpenGL
// context, one for each zel.window, and their events read on the main thread between frames.
#pragma once

#include <string>

namespace kov::display {

// Starts SDL's video, makes the shared OpenGL context and has every window made from then on
// shown on the screen. Empty on success, else why not (nothing is changed then). Once started,
// the display and its context stay until the process ends: device images freed late, at exit,
// still need the context. Main thread only.
std::string start();
bool started();

// Reads the windows' pending events and hands each to its window. Main thread only; called
// by the scheduler between pieces of work once the display has started.
void read_events();

}  // namespace kov::display
