// The built kovhost as a child process the test talks to while it runs: it reads what the
// child prints as it prints it, signals it, and can start it under an address-space limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kov::cli::testing {

struct ChildResult {
    int status = -1;    // the exit status, or -1 when a signal ended the child
    int killed_by = 0;  // the signal that ended it, or 0
    std::string out;    // standard output
    std::string err;    // standard error
};

class Child {
  public:
    // Runs kovhost with args in folder dir; address_space, when not 0, is its RLIMIT_AS in bytes.
    // With piped_input its standard input is a pipe that send() writes into.
    Child(const std::vector<std::string> &args, const std::string &dir, rlim_t address_space = 0,
          bool piped_input = false);
    ~Child();  // a child still running is killed and reaped
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Reads until a whole line equal to line has come on standard output; false if the child
    // closed its output first.
    bool wait_for_line(std::string_view line);
    void signal(int sig);
    // Writes text to the child's standard input (piped_input only); close_input() ends it.
    void send(std::string_view text);
    void close_input();
    // Standard output so far.
    const std::string &out() const { return result_.out; }
    // Reads everything left and waits for the child to end.
    ChildResult finish();

  private:
    bool read_some();  // false once both streams are closed

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int in_fd_ = -1;
    size_t scanned_ = 0;  // how much of out_ wait_for_line has looked at
    ChildResult result_;
};

}  // namespace kov::cli::testing
