// Xvfb tells the display it took through -displayfd once it accepts clients; openbox runs
// its --startup command once it manages the screen, which writes to a FIFO the test reads.
#include "x_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace kov::display::testing {
namespace {

constexpr int kReadyTimeoutMs = 20000;

pid_t spawn(std::vector<std::string> args, int keep_fd) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keep_fd) ::close(fd);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Reads one line from fd, waiting at most kReadyTimeoutMs in all.
bool read_line(int fd, std::string *line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
    while (line->empty() || line->back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 0) return false;
        if (n == 1) line->push_back(c);
    }
    line->pop_back();
    return true;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

XSession::XSession(int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = "no pipe";
        return;
    }
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                    fds[1]);
    ::close(fds[1]);
    std::string number;
    bool ready = read_line(fds[0], &number);
    ::close(fds[0]);
    if (!ready || number.empty()) {
        error_ = "Xvfb did not start";
        return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);

    char folder[] = "/tmp/kov_x_XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        error_ = "no temporary folder";
        return;
    }
    folder_ = folder;
    std::string fifo = folder_ + "/wm_ready";
    ::mkfifo(fifo.c_str(), 0600);
    // Opened before openbox starts, without waiting for a writer, so that poll can time out.
    int ready_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    manager_ = spawn({"openbox", "--startup", "sh -c 'echo ready > " + fifo + "'"}, -1);
    std::string said;
    bool managed = ready_fd >= 0 && read_line(ready_fd, &said);
    if (ready_fd >= 0) ::close(ready_fd);
    if (!managed) error_ = "openbox did not start";
}

XSession::~XSession() {
    stop(manager_);
    stop(server_);
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

std::string xdotool(const std::string &args) {
    std::string out;
    std::FILE *p = ::popen(("timeout 20 xdotool " + args + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    return ::pclose(p) == 0 ? (out.empty() ? "ok" : out) : "";
}

}  // namespace kov::display::testing
