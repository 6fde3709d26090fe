// Percentiles, jitter and rate error from a clock's samples.
#include "kovhost/cli/clock_figures.hpp"

#include <algorithm>
#include <cmath>

namespace kov::cli {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

ClockFigures clock_figures_of(const sched::ClockStats &cs, const sched::QelemStats *qs) {
    ClockFigures f;
    for (size_t i = 0; i < cs.deadline_ms.size(); ++i) {
        if (!cs.rearmed[i]) continue;
        f.deadline_ms.push_back(cs.deadline_ms[i]);
        f.lateness_ms.push_back(cs.lateness_ms[i]);
    }
    // Consecutive ticks only: a pause of the clock (a firing that did not re-arm, then a new
    // start) is no interval.
    for (size_t i = 1; i < cs.deadline_ms.size(); ++i) {
        if (!cs.rearmed[i - 1] || !cs.rearmed[i]) continue;
        double asked = cs.deadline_ms[i] - cs.deadline_ms[i - 1];
        double got = asked + cs.lateness_ms[i] - cs.lateness_ms[i - 1];
        f.jitter_ms.push_back(got - asked);
    }
    double share = 1;  // of ticks that drew a frame
    if (qs) {
        f.frames = qs->runs;
        f.dropped = qs->coalesced;
        f.handoff_ms = qs->handoff_ms;
        if (qs->posts > 0) share = double(qs->runs) / double(qs->posts);
    } else {
        f.frames = cs.ticks;
    }
    const size_t n = f.deadline_ms.size();
    if (n >= 2) {
        double span =
            (f.deadline_ms.back() + f.lateness_ms.back()) - (f.deadline_ms.front() + f.lateness_ms.front());
        if (span > 0) f.rate_fps = double(n - 1) * 1000.0 / span * std::min(share, 1.0);
    }
    f.lateness_p50_ms = percentile(f.lateness_ms, 50);
    f.lateness_p99_ms = percentile(f.lateness_ms, 99);
    f.lateness_max_ms = cs.lateness_max_ms;
    // Deadlines advance at the rate asked for; a lateness growing by drift ms per ms stretches
    // every period by the factor (1 + drift).
    f.rate_error_ppm = (1.0 / (1.0 + cs.drift) - 1.0) * 1e6;
    std::vector<double> abs_jitter;
    for (double j : f.jitter_ms) abs_jitter.push_back(std::fabs(j));
    f.jitter_p99_ms = percentile(abs_jitter, 99);
    f.handoff_p50_ms = percentile(f.handoff_ms, 50);
    f.handoff_p99_ms = percentile(f.handoff_ms, 99);
    return f;
}

}  // namespace kov::cli
