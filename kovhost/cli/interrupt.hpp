// Ctrl-C (SIGINT) and SIGTERM during `kovhost run`: the handler only records the signal and
// asks the scheduler to stop, and the run loop, which polls it, ends the run in order.
#pragma once

namespace kov::cli {

// Catches SIGINT and SIGTERM for its life and puts the previous handlers back after. A second
// signal of the same kind acts as it would without kovhost, so a run stuck inside a plug-in
// can still be killed, once the temporary of a file being written is removed.
class InterruptScope {
  public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;
};

// The signal caught since the scope began, or 0.
int caught_signal();
// "SIGINT" or "SIGTERM".
const char *signal_name(int sig);

}  // namespace kov::cli
