// Script commands that let time pass: run for a duration, until the
// person has closed every window, or only until the queues are empty.
#include <string>

#include "kov/kov.h"
#include "kovhost/cli/interrupt.hpp"
#include "kovhost/cli/progress.hpp"
#include "kovhost/cli/script_commands.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

// How often `run until-closed` looks at the windows: short against a person closing one.
constexpr double kLookEveryMs = 20;

bool cmd_run(SessionState &s, const Args &a, std::string *error) {
    if (a[0].is_symbol("until-closed")) {
        if (!s.options.display) {
            *error = "run until-closed needs --display: no person can close a window drawn off-screen";
            return false;
        }
        // Time passes as it does in any run (the scheduler draws the frames and reads the
        // windows' events between its work) until the person has closed the last window.
        while (!caught_signal() && companions::windows_open_on_screen() > 0) sched::run_for(kLookEveryMs);
        return true;
    }
    auto ms = parse_duration(a[0].text, error);
    if (!ms) return false;
    run_for_showing_progress(*ms);
    return true;
}

bool cmd_idle(SessionState &, const Args &, std::string *) {
    sched::run_idle();
    return true;
}

constexpr CommandRow kRows[] = {
    {"run", cmd_run, 1, 1, "run DURATION | run until-closed"},
    {"idle", cmd_idle, 0, 0, "idle"},
};

}  // namespace

std::span<const CommandRow> time_commands() {
    return kRows;
}

}  // namespace kov::cli
