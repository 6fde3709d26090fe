// Script commands that shape what the run prints: the trace, lines of its own,
// and which outlets are printed.
#include <mutex>
#include <string>

#include "kov/kov.h"
#include "kovhost/api/format.hpp"
#include "kovhost/cli/script_commands.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::cli {
namespace {

bool cmd_trace(SessionState &, const Args &a, std::string *error) {
    if (a[0].is_symbol("on")) {
        trace::set_enabled(true);
    } else if (a[0].is_symbol("off")) {
        trace::set_enabled(false);
    } else {
        *error = "usage: trace on|off";
        return false;
    }
    return true;
}

bool cmd_echo(SessionState &s, const Args &a, std::string *) {
    std::string line;
    for (const Word &w : a) {
        if (!line.empty()) line += ' ';
        line += format_atom(to_atom(w));
    }
    s.print_line(line);
    return true;
}

// mute NAME.K / unmute NAME.K
bool set_muted(SessionState &s, const Args &a, bool mute, std::string *error) {
    SessionState::OutletName named = s.outlet_named(a[0].text, error);
    if (!named.box || !named.numbered) {
        if (error->empty())
            *error = std::string(mute ? "mute" : "unmute") + " takes NAME.K, outlet K of a box NAME, not " +
                     a[0].text;
        return false;
    }
    if (named.index < 0) return false;
    std::lock_guard lock(s.mu);
    if (mute)
        s.muted.insert({named.box_name, named.index});
    else
        s.muted.erase({named.box_name, named.index});
    return true;
}

bool cmd_mute(SessionState &s, const Args &a, std::string *error) {
    return set_muted(s, a, true, error);
}

bool cmd_unmute(SessionState &s, const Args &a, std::string *error) {
    return set_muted(s, a, false, error);
}

constexpr CommandRow kRows[] = {
    {"trace", cmd_trace, 1, 1, "trace on|off"},
    {"mute", cmd_mute, 1, 1, "mute NAME.K"},
    {"unmute", cmd_unmute, 1, 1, "unmute NAME.K"},
    {"echo", cmd_echo, 0, -1, "echo WORD..."},
};

}  // namespace

std::span<const CommandRow> output_commands() {
    return kRows;
}

}  // namespace kov::cli
