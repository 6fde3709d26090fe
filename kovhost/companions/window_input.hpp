// What a person does in a window, told to whoever watches that window by name (the input boxes),
// beside the paths by which a world hears it. Told on the main thread, where the window's events
// and the script's input commands come from.
#pragma once

#include <functional>

#include "kov/kov_types.h"

namespace kov::companions {

struct InputEvent {
    enum class Kind { key_down, key_up, move, press, release, wheel, enter, leave };
    Kind kind = Kind::move;
    long code = 0;               // keys: the key code, as the world hears it
    long x = 0, y = 0;           // the pointer, in window pixels from the top left
    long buttons = 0;            // the button held (0 none), or the one pressed or released
    long modifiers = 0;          // kModShift…
    double steps = 0;            // wheel: positive away from the person
    long width = 1, height = 1;  // the window's size, for normalised positions
};

using InputWatcher = std::function<void(const InputEvent &)>;
// Watches the window registered under name, whether or not there is one yet. Answers an id.
int watch_input(symbol *window_name, InputWatcher watcher);
void unwatch_input(int id);
// Tells every watcher of window_name.
void tell_input(symbol *window_name, const InputEvent &event);

}  // namespace kov::companions
