// An X server of the test's own (Xvfb) with a window manager (openbox) on it, as a person's
// desktop has one: full-screen requests and window moves need one to be carried out.
#pragma once

#include <sys/types.h>

#include <string>

namespace kov::display::testing {

class XSession {
  public:
    // Starts both and waits until each says it is ready; DISPLAY names the server from then
    // on. ok() tells whether it worked, error() why not.
    XSession(int width, int height);
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    const std::string &display() const { return display_; }

  private:
    pid_t server_ = -1, manager_ = -1;
    std::string display_, error_, folder_;
};

// xdotool's answer on the current display ("ok" when it printed nothing), or "" when it
// fails; bounded, so a search for a window that never shows fails the test instead of hanging it.
std::string xdotool(const std::string &args);

}  // namespace kov::display::testing
