// Lines of a script typed or piped in while the run is in real time: the clocks keep firing
// and the windows keep drawing while kovhost waits for the next line.
#pragma once

#include <string>

namespace kov::cli {

class LiveInput {
  public:
    explicit LiveInput(int fd) : fd_(fd) {}
    // The next line without its newline (a last line without one counts), running the
    // scheduler while none has come. False at the end of the input, on a read error or once
    // a signal has been caught.
    bool next_line(std::string &line);

  private:
    bool take_line(std::string &line);
    // Reads what the descriptor holds now; false at its end or on an error.
    bool read_ready();

    int fd_;
    std::string pending_;
    bool ended_ = false;
};

}  // namespace kov::cli
