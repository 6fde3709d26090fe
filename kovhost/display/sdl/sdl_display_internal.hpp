// What the display's windows need from the display itself.
#pragma once

namespace kov::display {

class SdlScreen;

// The screens by SDL window id, for handing out events.
void screen_made(SdlScreen *screen);
void screen_gone(SdlScreen *screen);
// Binds the shared context to the display's own hidden window, before a window it was
// bound to goes.
void make_context_current_elsewhere();

}  // namespace kov::display
