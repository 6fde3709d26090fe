// What the display module (kov_display.so, the only part of the host linked with SDL2) gives
// the host once loaded: an off-screen run never loads it, nor SDL2 and its libraries.
#pragma once

#include <string>

namespace kov::display {

struct DisplayModule {
    std::string (*start)();  // as display::start, run in the module
    void (*read_events)();
};

}  // namespace kov::display

// The module's one entry, found by name after it is loaded: fills in its functions.
extern "C" void kov_display_module(kov::display::DisplayModule *out);
