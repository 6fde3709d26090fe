// The fatal-signal line of kovhost run and validate.
#include "kovhost/cli/crash_report.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "kovhost/api/plugin_call.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Written on main between script lines, read by the handler: a torn read would at worst
// misname the line of a process that is dying anyway.
char script_file[256];
std::atomic<int> script_line{0};
std::atomic<std::uint64_t> firings_at_line{0};
std::atomic<int> also_to{-1};

// Appends to a fixed buffer without allocating or locking.
struct Line {
    char text[768];
    size_t n = 0;
    void add(const char *s) {
        while (s && *s && n + 1 < sizeof text) text[n++] = *s++;
    }
    void add(std::uint64_t v) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && k < 24);
        while (k > 0 && n + 1 < sizeof text) text[n++] = digits[--k];
    }
    // Milliseconds as console lines print them: up to three decimals, trailing zeros dropped.
    void add_ms(double ms) {
        if (!(ms >= 0) || ms > 1e15) ms = 0;
        auto thousandths = static_cast<std::uint64_t>(ms * 1000.0 + 0.5);
        add(thousandths / 1000);
        unsigned frac = static_cast<unsigned>(thousandths % 1000);
        if (frac == 0) return;
        char d[4] = {char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10), 0};
        for (int i = 2; i > 0 && d[i] == '0'; --i) d[i] = 0;
        add(".");
        add(d);
    }
};

const char *name_of(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        default:
            return "SIGABRT";
    }
}

void on_fatal(int sig) {
    static Line line;  // static: the alternate stack is small
    line.n = 0;
    // Where, the way console lines say it: a clock's frame, else the script line.
    const sched::Firing f = sched::last_firing();
    if (f.total > 0 && (sched::current_context() == sched::Context::clock ||
                        f.total != firings_at_line.load(std::memory_order_relaxed))) {
        line.add("frame ");
        line.add(f.number);
        line.add(" at ");
        line.add_ms(f.deadline_ms);
        line.add(" ms: ");
    } else if (int n = script_line.load(std::memory_order_relaxed); n > 0) {
        line.add(script_file);
        line.add(":");
        line.add(static_cast<std::uint64_t>(n));
        line.add(": ");
    }
    line.add("kovhost: ");
    line.add(name_of(sig));
    if (const PluginCall *c = current_plugin_call()) {
        line.add(" in ");
        line.add(c->class_name);
        line.add("'s ");
        line.add(c->kind);
        if (c->what) {
            line.add(" ");
            line.add(c->what);
        }
    } else {
        line.add(" in kovhost itself, outside plug-in code");
    }
    line.add("\n");
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.text, line.n);
    if (int fd = also_to.load(std::memory_order_relaxed); fd >= 0) written = write(fd, line.text, line.n);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void install_crash_report() {
    static char alternate[64 * 1024];
    stack_t st{};
    st.ss_sp = alternate;
    st.ss_size = sizeof alternate;
    sigaltstack(&st, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void crash_report_also_to(int fd) {
    also_to.store(fd, std::memory_order_relaxed);
}

std::string fatal_signal_name(int sig) {
    for (int s : kSignals)
        if (s == sig) return name_of(sig);
    return "signal " + std::to_string(sig);
}

void crash_report_at_line(const std::string &file, int line) {
    const size_t n = std::min(file.size(), sizeof script_file - 1);
    std::memcpy(script_file, file.data(), n);
    script_file[n] = 0;
    firings_at_line.store(sched::last_firing().total, std::memory_order_relaxed);
    script_line.store(line, std::memory_order_relaxed);
}

}  // namespace kov::cli
