// Script commands that shape what the run prints: the trace, and lines of its own.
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

constexpr CommandRow kRows[] = {
    {"trace", cmd_trace, 1, 1, "trace on|off"},
    {"echo", cmd_echo, 0, -1, "echo WORD..."},
};

}  // namespace

std::span<const CommandRow> output_commands() {
    return kRows;
}

}  // namespace kov::cli
