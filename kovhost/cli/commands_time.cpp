// Script commands that let time pass: run for a duration, or only until the queues are empty.
#include <string>

#include "kov/kov.h"
#include "kovhost/cli/progress.hpp"
#include "kovhost/cli/script_commands.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

bool cmd_run(SessionState &, const Args &a, std::string *error) {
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
    {"run", cmd_run, 1, 1, "run DURATION"},
    {"idle", cmd_idle, 0, 0, "idle"},
};

}  // namespace

std::span<const CommandRow> time_commands() {
    return kRows;
}

}  // namespace kov::cli
