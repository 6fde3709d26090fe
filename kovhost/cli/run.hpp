// `kovhost run`: runs a patch script and prints what leaves the boxes' outlets.
#pragma once

namespace kov::cli {

// args are the words after "run" (options, then SCRIPT or -). Answers the exit status:
// 0, 1 when any script line failed, 2 for a usage error.
int run_command(int argc, char **argv);

}  // namespace kov::cli
