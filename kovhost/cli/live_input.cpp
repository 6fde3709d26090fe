// Waiting for input without holding up the frames: the main thread serves the scheduler in
// short slices and looks at the descriptor between them, instead of blocking in a read.
#include "kovhost/cli/live_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "kovhost/cli/interrupt.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {
// How long a typed line may wait before it is read: short against a person, long against
// the cost of looking.
constexpr double kLookEveryMs = 5.0;
}  // namespace

bool LiveInput::take_line(std::string &line) {
    size_t end = pending_.find('\n');
    if (end == std::string::npos) {
        if (!ended_ || pending_.empty()) return false;
        end = pending_.size();  // the last line, without a newline
    }
    line.assign(pending_, 0, end);
    pending_.erase(0, end < pending_.size() ? end + 1 : end);
    return true;
}

bool LiveInput::read_ready() {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            pending_.append(buf, size_t(n));
            return true;
        }
        if (n < 0 && errno == EINTR && !caught_signal()) continue;
        return n < 0 && errno == EAGAIN;
    }
}

bool LiveInput::next_line(std::string &line) {
    while (!caught_signal()) {
        if (take_line(line)) return true;
        if (ended_) return false;
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready > 0) {
            // Readable, or at its end (POLLHUP), or broken: a read tells which.
            if (!read_ready()) ended_ = true;
        } else if (ready < 0 && errno != EINTR) {
            ended_ = true;
        } else {
            sched::run_for(kLookEveryMs);
        }
    }
    return false;
}

}  // namespace kov::cli
