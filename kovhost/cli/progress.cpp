// The progress line: stepping virtual time in slices sized to take about 50 ms each.
#include "kovhost/cli/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

std::atomic<bool> shown{false};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

bool progress_line_shown() {
    return shown.load(std::memory_order_relaxed);
}

void clear_progress_line() {
    if (!shown.exchange(false)) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void run_for_showing_progress(double duration_ms) {
    if (sched::mode() != sched::Mode::virtual_time || !isatty(STDERR_FILENO)) {
        sched::run_for(duration_ms);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const double from = sched::now_ms();
    const uint64_t firings = sched::last_firing().total;
    // Sliced in whole nanoseconds, as the scheduler keeps time, so that the slices add up to
    // exactly the run and fire the clocks one run would.
    const int64_t total_ns = sched::ns_of_ms(duration_ms);
    int64_t done_ns = 0;
    double step = 100;
    while (done_ns < total_ns && !sched::stop_requested()) {
        const int64_t slice_ns = std::min(std::max<int64_t>(sched::ns_of_ms(step), 1), total_ns - done_ns);
        const double slice = sched::ms_of_ns(slice_ns);
        done_ns += slice_ns;
        const auto t0 = std::chrono::steady_clock::now();
        sched::run_for(slice);
        const double took = seconds_since(t0);
        step = took > 0 ? std::clamp(slice * 0.05 / took, 1.0, 1e9) : step * 2;
        const double real = seconds_since(started);
        const double done = sched::now_ms() - from;
        std::fflush(stdout);  // what the run printed so far comes before the progress line
        std::fprintf(stderr, "\rkovhost: %.1f s of %.1f s virtual, %" PRIu64 " frames, %.0fx real time\033[K",
                     done / 1000, duration_ms / 1000, sched::last_firing().total - firings,
                     real > 0 ? done / 1000 / real : 0.0);
        std::fflush(stderr);
        shown.store(true, std::memory_order_relaxed);
    }
    clear_progress_line();
}

}  // namespace kov::cli
