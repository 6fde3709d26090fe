// A validate check run in a child process.
#include "kovhost/cli/check_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kovhost/cli/crash_report.hpp"

namespace kov::cli {

ChildOutcome run_in_child(const std::function<std::string()> &body) {
    ChildOutcome out;
    int fds[2];
    if (pipe(fds) != 0) {
        out.ended_by = "no pipe for the check's process";
        return out;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        out.ended_by = "no process for the check";
        return out;
    }
    if (pid == 0) {
        close(fds[0]);
        install_crash_report();
        crash_report_also_to(fds[1]);
        const std::string answer = body();
        crash_report_also_to(-1);
        for (size_t done = 0; done < answer.size();) {
            ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(3);
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        std::fflush(stdout);
        _exit(0);  // no destructors, no atexit: the parent's state is the parent's
    }
    close(fds[1]);
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out.finished = true;
    } else if (WIFSIGNALED(status)) {
        out.ended_by = fatal_signal_name(WTERMSIG(status));
    } else {
        out.ended_by = "exit status " + std::to_string(WEXITSTATUS(status));
    }
    return out;
}

}  // namespace kov::cli
