// Runs the built kovhost command on a script and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kov::cli::testing {

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    std::vector<std::string> out_lines() const;
    std::vector<std::string> err_lines() const;
};

// Writes script to a file named name in a fresh folder and runs `kovhost run OPTIONS FILE`
// from that folder (so relative PNG paths land there). With Input::stdin_ it runs
// `run OPTIONS - < FILE`; with Input::none the options are the whole command line.
enum class Input { file, stdin_, none };
RunResult run_script(const std::string &script, const std::string &options = "",
                     const std::string &name = "t.kov", Input input = Input::file);
// Runs the script as t.kov with kovhost's stack limited to stack_kib KiB.
RunResult run_script_with_stack(const std::string &script, int stack_kib);

// Runs `kovhost ARGS` (the words as the shell splits them) in a fresh folder.
RunResult run_kovhost(const std::string &args);

// The folder the last run_script ran in.
std::string last_run_dir();

std::string read_file(const std::string &path);

}  // namespace kov::cli::testing
