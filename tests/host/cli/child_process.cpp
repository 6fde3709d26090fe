// fork and exec with both output streams on pipes, read through poll so neither can fill up.
#include "child_process.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace kov::cli::testing {

Child::Child(const std::vector<std::string> &args, const std::string &dir, rlim_t address_space,
             bool piped_input) {
    int out[2], err[2], in[2] = {-1, -1};
    if (::pipe(out) != 0 || ::pipe(err) != 0 || (piped_input && ::pipe(in) != 0)) std::abort();
    std::vector<char *> argv;
    std::string program = KOV_TEST_KOVHOST;
    argv.push_back(program.data());
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::signal(SIGPIPE, SIG_DFL);  // whatever the test set for itself
        if (piped_input) {
            ::dup2(in[0], 0);
            ::close(in[1]);
        }
        if (address_space) {
            struct rlimit limit = {address_space, address_space};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    if (piped_input) {
        ::close(in[0]);
        in_fd_ = in[1];
    }
}

void Child::send(std::string_view text) {
    while (!text.empty() && in_fd_ >= 0) {
        ssize_t n = ::write(in_fd_, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(size_t(n));
    }
}

void Child::close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
    close_input();
}

bool Child::read_some() {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    if (::poll(fds, 2, -1) < 0) return true;  // interrupted: try again
    int *fd[2] = {&out_fd_, &err_fd_};
    std::string *to[2] = {&result_.out, &result_.err};
    for (int i = 0; i < 2; ++i) {
        if (*fd[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        ssize_t n = ::read(*fd[i], buf, sizeof buf);
        if (n > 0) {
            to[i]->append(buf, size_t(n));
        } else {
            ::close(*fd[i]);
            *fd[i] = -1;
        }
    }
    return true;
}

bool Child::wait_for_line(std::string_view line) {
    while (true) {
        for (size_t end; (end = result_.out.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1)
            if (std::string_view(result_.out).substr(scanned_, end - scanned_) == line) {
                scanned_ = end + 1;
                return true;
            }
        if (out_fd_ < 0 || !read_some()) return false;
    }
}

void Child::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

ChildResult Child::finish() {
    close_input();
    while (read_some()) {
    }
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    if (WIFEXITED(raw)) result_.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result_.killed_by = WTERMSIG(raw);
    return result_;
}

}  // namespace kov::cli::testing
