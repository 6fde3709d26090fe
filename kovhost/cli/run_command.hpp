// `kovhost run`: runs a patch script and prints what leaves the boxes' outlets.
#pragma once

#include "kovhost/cli/script_session.hpp"

namespace kov::cli {

// Runs options.script. Answers the exit status: 0, 1 when any script line failed, 2 when the
// script can't be read.
int run_command(const RunOptions &options);

}  // namespace kov::cli
