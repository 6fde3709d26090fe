// Runs kovhost as a child process, as a user would, with its output captured in files.
#include "run_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kov::cli::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string &run_dir() {
    static std::string d;
    return d;
}

}  // namespace

std::vector<std::string> RunResult::out_lines() const {
    return split_lines(out);
}
std::vector<std::string> RunResult::err_lines() const {
    return split_lines(err);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string last_run_dir() {
    return run_dir();
}

namespace {

fs::path fresh_run_dir() {
    static int counter = 0;
    fs::path dir = fs::temp_directory_path() /
                   ("kovhost_cli_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir);
    fs::create_directories(dir);
    run_dir() = dir.string();
    return dir;
}

// Runs `kovhost ARGS` in dir, standard output and error going to files there; limits, when
// given, are shell `ulimit` options set for it first.
RunResult run_in(const fs::path &dir, const std::string &args, const std::string &limits = "") {
    std::string command = "cd '" + dir.string() + "' && " +
                          (limits.empty() ? "" : "ulimit " + limits + " && ") + "'" KOV_TEST_KOVHOST "' " +
                          args + " > out.txt 2> err.txt";
    int raw = std::system(command.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file((dir / "out.txt").string());
    r.err = read_file((dir / "err.txt").string());
    return r;
}

}  // namespace

RunResult run_kovhost(const std::string &args) {
    return run_in(fresh_run_dir(), args);
}

RunResult run_script(const std::string &script, const std::string &options, const std::string &name,
                     Input input) {
    fs::path dir = fresh_run_dir();
    std::ofstream(dir / name, std::ios::binary) << script;
    std::string script_arg = input == Input::none     ? ""
                             : input == Input::stdin_ ? "- < '" + name + "'"
                                                      : "'" + name + "'";
    return run_in(dir, "run " + options + " " + script_arg);
}

RunResult run_script_with_stack(const std::string &script, int stack_kib) {
    fs::path dir = fresh_run_dir();
    std::ofstream(dir / "t.kov", std::ios::binary) << script;
    return run_in(dir, "run t.kov", "-s " + std::to_string(stack_kib));
}

}  // namespace kov::cli::testing
