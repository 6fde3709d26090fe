// The host console. Lines are kept so tests can assert on what a user would have seen.
#include "kovhost/api/console.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "kovhost/api/object.hpp"

namespace kov {

namespace {

struct Console {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string &)> writer;
};

Console &state() {
    static Console *c = new Console;  // never destroyed: usable during static destruction
    return *c;
}

std::atomic<bool> echo{true};
thread_local std::uint64_t written_here = 0;

}  // namespace

void console_as(std::string_view name, std::string_view message) {
    ++written_here;
    Console &c = state();
    std::lock_guard lock(c.mutex);
    const bool shown = echo.load(std::memory_order_relaxed);
    try {
        std::string line;
        line.reserve(name.size() + 2 + message.size());
        line.append(name).append(": ").append(message);
        if (shown) {
            if (c.writer)
                c.writer(line);
            else
                std::fprintf(stderr, "%s\n", line.c_str());
        }
        // Kept for whoever takes them (tests, validate's checks); a writer has had them, and a
        // long run's lines would otherwise pile up for ever.
        if (!c.writer) c.lines.push_back(std::move(line));
    } catch (const std::bad_alloc &) {
        // Most often it says memory ran out: it is said all the same, from its parts.
        if (shown)
            std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
                         static_cast<int>(message.size()), message.data());
    }
}

void console(const HostObject *who, std::string_view message) {
    console_as(who ? std::string_view(who->trace_name()) : std::string_view("kovhost"), message);
}

std::uint64_t console_lines_written_here() {
    return written_here;
}

std::vector<std::string> take_console_lines() {
    Console &c = state();
    std::lock_guard lock(c.mutex);
    return std::exchange(c.lines, {});
}

void set_console_writer(std::function<void(const std::string &line)> writer) {
    Console &c = state();
    std::lock_guard lock(c.mutex);
    c.writer = std::move(writer);
}

void set_console_echo(bool on) {
    echo.store(on, std::memory_order_relaxed);
}

}  // namespace kov
