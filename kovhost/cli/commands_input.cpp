// Script commands that act as a person at a box's window: keys, the mouse and its
// wheel, moving it.
#include <cmath>
#include <string>

#include "kov/kov.h"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/script_commands.hpp"

namespace kov::cli {
namespace {

bool cmd_key(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    atom_long code = 0, modifiers = 0;
    if (!box || !want_long(a[1], "the key code", &code, error) ||
        (a.size() > 2 && !want_long(a[2], "MODIFIERS", &modifiers, error)))
        return false;
    HostObject *window = s.made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    // A person's key goes down and comes up; the world hears the press, the input boxes both.
    host::window_key(window, code, modifiers);
    return true;
}

bool cmd_mouse(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    atom_long x = 0, y = 0, button = 0, modifiers = 0;
    if (!box || !want_long(a[1], "X", &x, error) || !want_long(a[2], "Y", &y, error) ||
        !want_long(a[3], "BUTTON", &button, error) ||
        (a.size() > 4 && !want_long(a[4], "MODIFIERS", &modifiers, error)))
        return false;
    HostObject *window = s.made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_mouse(window, x, y, button, modifiers);
    return true;
}

bool cmd_move(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    atom_long x = 0, y = 0;
    if (!box || !want_long(a[1], "X", &x, error) || !want_long(a[2], "Y", &y, error)) return false;
    HostObject *window = s.made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_move(window, x, y);
    return true;
}

// wheel NAME DY [X Y]: the scroll wheel turned by DY steps (positive away from the person,
// which brings a mouse-turned scene nearer), over X Y or else the middle of the window.
bool cmd_wheel(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box) return false;
    const Word &dy = a[1];
    if (dy.kind == Word::Kind::symbol || !std::isfinite(dy.kind == Word::Kind::long_ ? double(dy.l) : dy.f)) {
        *error = "DY must be a number, not " + dy.text;
        return false;
    }
    if (a.size() == 3) {
        *error = "usage: wheel NAME DY [X Y]";
        return false;
    }
    atom_long x = -1, y = -1;
    if (a.size() == 4 && (!want_long(a[2], "X", &x, error) || !want_long(a[3], "Y", &y, error))) return false;
    HostObject *window = s.made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_wheel(window, dy.kind == Word::Kind::long_ ? double(dy.l) : dy.f, x, y);
    return true;
}

constexpr CommandRow kRows[] = {
    {"key", cmd_key, 2, 3, "key NAME CODE [MODIFIERS]"},
    {"mouse", cmd_mouse, 4, 5, "mouse NAME X Y BUTTON [MODIFIERS]"},
    {"move", cmd_move, 3, 3, "move NAME X Y"},
    {"wheel", cmd_wheel, 2, 4, "wheel NAME DY [X Y]"},
};

}  // namespace

std::span<const CommandRow> input_commands() {
    return kRows;
}

}  // namespace kov::cli
