// What shows a window on the screen. Off-screen runs have none: a window is then only its
// buffers. With --display each window is given one when it is made, by the maker set here.
#pragma once

#include <functional>
#include <memory>

#include "kov/kov_types.h"

namespace kov::companions {

class Window;

class WindowScreen {
  public:
    virtual ~WindowScreen() = default;
    // An attribute of the window changed (its geometry, title, visible, fullscreen, sync…);
    // the screen reads the window again when it next shows it.
    virtual void changed(symbol *attr) = 0;
    // The window has just swapped: its front buffer holds the frame to show.
    virtual void present() = 0;
};

using WindowScreenMaker = std::function<std::unique_ptr<WindowScreen>(Window &)>;
// Windows made from now on get their screen from maker; null makes them off-screen again.
// Windows that exist keep what they have.
void set_window_screen_maker(WindowScreenMaker maker);

}  // namespace kov::companions
