// What `kovhost run` prints on standard error while a script runs: console lines and context
// violations, each prefixed by the script line or the clock frame that caused it, the same
// message repeated frame after frame collapsed into one line and a count, and a tally of them
// for --strict.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace kov::cli {

class ConsoleReport {
  public:
    // Takes over the host's console and context-violation lines until destroyed.
    explicit ConsoleReport(std::FILE *err, std::FILE *out);
    ~ConsoleReport();
    ConsoleReport(const ConsoleReport &) = delete;
    ConsoleReport &operator=(const ConsoleReport &) = delete;

    // The script line now running; lines it causes carry "FILE:LINE: " until a clock fires.
    void at_line(const std::string &file, int line);
    // A console line ("NAME: message") and a context violation, from any context.
    void console_line(const std::string &line);
    void violation(const std::string &what);
    // A script error, printed as it is ("kovhost: FILE:LINE: ..."), after any pending count.
    void script_error(const std::string &line);
    // Prints the count of a collapsed repeat, if one is pending (at the end of a run).
    void flush();

    uint64_t console_lines() const;
    uint64_t violations() const;

  private:
    std::string prefix_locked(bool *in_frame) const;
    void emit_locked(const std::string &prefix, bool in_frame, const std::string &message);
    void flush_locked();
    void write_locked(const std::string &text);

    std::FILE *err_;
    std::FILE *out_;  // flushed first, so both streams read in the order things happened
    mutable std::mutex mu_;
    std::string file_;
    int line_ = 0;
    uint64_t firings_at_line_ = 0;
    std::string last_message_;  // the last frame message printed, for collapsing repeats
    uint64_t repeats_ = 0;      // how many times it came again since it was printed
    uint64_t console_lines_ = 0;
    uint64_t violations_ = 0;
};

}  // namespace kov::cli
