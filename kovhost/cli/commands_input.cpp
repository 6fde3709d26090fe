// Script commands that act as a person at a box's window: keys, the mouse, moving it.
#include <string>

#include "kov/kov.h"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/script_commands.hpp"

namespace kov::cli {
namespace {

bool cmd_key(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    atom_long code = 0;
    if (!box || !want_long(a[1], "the key code", &code, error)) return false;
    HostObject *window = s.made_of_kind(*box, a[0], host::is_window, "window", error);
    if (!window) return false;
    host::window_key(window, code);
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

constexpr CommandRow kRows[] = {
    {"key", cmd_key, 2, 2, "key NAME CODE"},
    {"mouse", cmd_mouse, 4, 5, "mouse NAME X Y BUTTON [MODIFIERS]"},
    {"move", cmd_move, 3, 3, "move NAME X Y"},
};

}  // namespace

std::span<const CommandRow> input_commands() {
    return kRows;
}

}  // namespace kov::cli
