// Console lines of a `kovhost run`: where they came from, repeats collapsed, tallied.
#include "kovhost/cli/console_report.hpp"

#include <cinttypes>

#include "kovhost/api/console.hpp"
#include "kovhost/cli/progress.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

// Milliseconds as the shortest of up to three decimals: "200", "216.667".
std::string format_ms(double ms) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

ConsoleReport::ConsoleReport(std::FILE *err, std::FILE *out) : err_(err), out_(out) {
    set_console_writer([this](const std::string &line) { console_line(line); });
    sched::set_violation_sink([this](const std::string &what) { violation(what); });
}

ConsoleReport::~ConsoleReport() {
    sched::set_violation_sink(nullptr);
    set_console_writer(nullptr);
    flush();
}

void ConsoleReport::at_line(const std::string &file, int line) {
    std::lock_guard lock(mu_);
    file_ = file;
    line_ = line;
    firings_at_line_ = sched::last_firing().total;
}

// A line is a frame's when it comes from a clock callback, or from the work a clock firing
// queued, which runs before the script goes on (any firing since the script line began).
std::string ConsoleReport::prefix_locked(bool *in_frame) const {
    sched::Firing f = sched::last_firing();
    *in_frame =
        f.total > 0 && (sched::current_context() == sched::Context::clock || f.total != firings_at_line_);
    if (*in_frame) return "frame " + std::to_string(f.number) + " at " + format_ms(f.deadline_ms) + " ms: ";
    if (line_ > 0) return file_ + ":" + std::to_string(line_) + ": ";
    return "";
}

void ConsoleReport::console_line(const std::string &line) {
    std::lock_guard lock(mu_);
    ++console_lines_;
    bool in_frame = false;
    std::string prefix = prefix_locked(&in_frame);
    emit_locked(prefix, in_frame, line);
}

void ConsoleReport::violation(const std::string &what) {
    std::lock_guard lock(mu_);
    ++violations_;
    bool in_frame = false;
    std::string prefix = prefix_locked(&in_frame);
    emit_locked(prefix, in_frame, "kovhost: " + what);
}

void ConsoleReport::script_error(const std::string &line) {
    std::lock_guard lock(mu_);
    flush_locked();
    last_message_.clear();
    write_locked(line);
}

void ConsoleReport::flush() {
    std::lock_guard lock(mu_);
    flush_locked();
}

void ConsoleReport::emit_locked(const std::string &prefix, bool in_frame, const std::string &message) {
    if (in_frame && message == last_message_) {
        ++repeats_;
        return;
    }
    flush_locked();
    last_message_ = in_frame ? message : std::string();
    write_locked(prefix + message);
}

void ConsoleReport::flush_locked() {
    if (repeats_ == 0) return;
    write_locked("(repeated " + std::to_string(repeats_) + (repeats_ == 1 ? " time)" : " times)"));
    repeats_ = 0;
}

void ConsoleReport::write_locked(const std::string &text) {
    std::fflush(out_);
    if (err_ == stderr) clear_progress_line();
    std::string line = text + '\n';
    std::fwrite(line.data(), 1, line.size(), err_);
    std::fflush(err_);
}

uint64_t ConsoleReport::console_lines() const {
    std::lock_guard lock(mu_);
    return console_lines_;
}

uint64_t ConsoleReport::violations() const {
    std::lock_guard lock(mu_);
    return violations_;
}

}  // namespace kov::cli
