// One validate check in a child process of its own: a crash or an abort in plug-in code ends
// that check, not the validation, and no check sees what another one left behind.
#pragma once

#include <functional>
#include <string>

namespace kov::cli {

struct ChildOutcome {
    bool finished = false;  // the body returned and the child exited 0
    std::string output;     // what the body returned (or, after a crash, the crash line)
    std::string ended_by;   // "SIGSEGV", "exit status 3": how the child ended when not finished
};

// Forks; the child runs body and hands its answer back through a pipe.
ChildOutcome run_in_child(const std::function<std::string()> &body);

}  // namespace kov::cli
