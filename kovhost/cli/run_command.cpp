// `kovhost run`: reading the script, and the line loop with its error reporting.
#include "kovhost/cli/run_command.hpp"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>

#include "kovhost/cli/console_report.hpp"
#include "kovhost/cli/crash_report.hpp"
#include "kovhost/cli/interrupt.hpp"
#include "kovhost/cli/live_input.hpp"
#include "kovhost/cli/script_parser.hpp"
#include "kovhost/cli/script_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/display/display.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {

int run_command(const RunOptions &options) {
    const std::string &script = options.script;
    std::ifstream file;
    std::istream *in = &std::cin;
    std::string label = "stdin";
    if (script != "-") {
        // A folder opens as a stream that reads nothing, which would pass for an empty script.
        std::error_code ec;
        if (std::filesystem::is_directory(script, ec)) {
            std::fprintf(stderr, "kovhost: cannot open %s: it is a folder\n", script.c_str());
            return 2;
        }
        errno = 0;
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "kovhost: cannot open %s%s%s\n", script.c_str(), errno ? ": " : "",
                         errno ? std::strerror(errno) : "");
            return 2;
        }
        in = &file;
        label = script;
    }

    if (options.display) {
        if (std::string why = display::start(); !why.empty()) {
            std::fprintf(stderr, "kovhost: cannot show windows on the screen: %s\n", why.c_str());
            std::fprintf(stderr, "kovhost: run without --display to draw the windows off-screen\n");
            return 1;
        }
    }

    // Never a silent fall-back: a run asked to draw with OpenGL draws with it or not at all.
    if (std::string why = companions::use_renderer(options.renderer); !why.empty()) {
        std::fprintf(stderr,
                     "kovhost: cannot start the OpenGL renderer: %s\n"
                     "kovhost: run with --renderer raster to draw in software instead\n",
                     why.c_str());
        return 1;
    }

    // For the whole run, so boxes made by the script and matrices it makes are held to it.
    struct CapScope {
        explicit CapScope(size_t bytes) { set_memory_cap(bytes); }
        ~CapScope() { set_memory_cap(0); }
    } cap(options.max_memory);
    // --strict checks all a plug-in can get wrong (listeners left at free among them), not only
    // what is cheap enough to check in every run.
    struct LevelScope {
        explicit LevelScope(bool strict) {
            if (strict) sched::set_check_level(sched::Level::maximal);
        }
        ~LevelScope() { sched::set_check_level(sched::Level::minimal); }
    } level(options.strict);
    bool failed = false;
    const size_t refused_before = memory_refusals();
    install_crash_report();
    InterruptScope interrupts;
    int signal = 0;
    ConsoleReport report(stderr, stdout);
    {
        Session session(options, stdout);
        // In real time, lines from standard input come when someone types or sends them:
        // the patch keeps running meanwhile instead of waiting with the read.
        LiveInput live(STDIN_FILENO);
        const bool live_input = options.realtime && in == &std::cin;
        // Reading may wait for whoever writes the script: they see what the lines before
        // printed first.
        auto next_line = [&](std::string &text) {
            std::fflush(stdout);
            return live_input ? live.next_line(text) : static_cast<bool>(std::getline(*in, text));
        };
        std::string line;
        int number = 0;
        while (!caught_signal() && next_line(line)) {
            ++number;
            report.at_line(label, number);
            crash_report_at_line(label, number);
            // An editor's byte-order mark is no part of the first command.
            if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
            try {
                ParsedLine parsed = parse_line(line);
                std::string error = parsed.error;
                bool ok = parsed.ok() && session.execute(parsed.words, &error);
                if (!ok) {
                    failed = true;
                    if (!error.empty())
                        report.script_error("kovhost: " + label + ":" + std::to_string(number) + ": " +
                                            error);
                }
                // Whatever the line queued runs before the next line, so output reads in order.
                session.settle();
            } catch (const std::bad_alloc &) {
                // What ran out of memory inside an object said so in its own line; this is the
                // host's own bookkeeping around the line. Said without asking for more memory.
                failed = true;
                std::fflush(stdout);
                std::fprintf(stderr, "kovhost: %s:%d: out of memory: the line was not carried out in full\n",
                             label.c_str(), number);
            }
        }
        signal = caught_signal();
        double stopped_at_ms = sched::now_ms();
        size_t freed = session.finish();
        report.flush();
        if (session.record_failed()) failed = true;
        if (!session.plot_failed().empty()) {
            failed = true;
            report.script_error("kovhost: " + session.plot_failed());
        }
        if (signal) {
            std::fflush(stdout);
            std::fprintf(stderr, "kovhost: stopped by %s at %s:%d, %.3f ms into the run; %zu box%s freed\n",
                         signal_name(signal), label.c_str(), number, stopped_at_ms, freed,
                         freed == 1 ? "" : "es");
        }
    }
    std::fflush(stdout);
    if (signal) return 128 + signal;
    if (options.strict) {
        uint64_t lines = report.console_lines(), violations = report.violations();
        if (lines + violations > 0) {
            std::fprintf(stderr,
                         "kovhost: --strict: the run failed: %" PRIu64 " console line%s, %" PRIu64
                         " context violation%s\n",
                         lines, lines == 1 ? "" : "s", violations, violations == 1 ? "" : "s");
            return 1;
        }
    }
    // A buffer refused for want of memory was said in its line; the run did not do all it was
    // asked, so it does not end as if it had.
    if (memory_refusals() != refused_before) failed = true;
    return failed ? 1 : 0;
}

}  // namespace kov::cli
