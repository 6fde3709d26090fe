// The mouse as the companions that take it see it: a window's presses, drags, releases and
// wheel turns go to the corner-pins and mouse manipulators that draw into it (directly, or
// into a scene node that draws into it). The first to take a press keeps the drag until the
// release, so a corner being dragged does not turn the scene as well.
#pragma once

#include <cstddef>

#include "kov/kov_types.h"

namespace kov::companions {

class Window;

enum class MouseKind { press, drag, release, wheel };

struct MouseEvent {
    MouseKind kind;
    double x, y;       // window pixels, (0, 0) top-left
    long button = 0;   // 1 left, 2 middle, 3 right; 0 on a release
    double steps = 0;  // wheel: positive away from the person (nearer the scene)
};

class MouseTaker {
  public:
    MouseTaker();
    virtual ~MouseTaker();
    MouseTaker(const MouseTaker &) = delete;
    MouseTaker &operator=(const MouseTaker &) = delete;
    // Earlier ranks are asked first.
    virtual int mouse_rank() const = 0;
    // Whether the taker draws into window (so hears its mouse).
    virtual bool hears(const Window &window) const = 0;
    // A press or a wheel turn: answer whether it was taken. Drags and releases come only to
    // the taker that took their press.
    virtual bool take_mouse(Window &window, const MouseEvent &event) = 0;

  private:
    friend struct Takers;
    size_t slot_ = 0;  // where it is in the list of takers, so that leaving it costs no search
};

// Hands event to the takers that hear window.
void deliver_mouse(Window &window, const MouseEvent &event);

// The window a drawing context shows in: the window of that name, or the window of the scene
// node of that name; null for neither.
Window *window_of_context(symbol *name);

}  // namespace kov::companions
