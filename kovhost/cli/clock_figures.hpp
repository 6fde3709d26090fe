// The timing figures `kovhost run --stats` prints for a clock-driven box, worked out from what
// its clock and frame queue element recorded. The samples stay here for whoever draws them.
#pragma once

#include <cstdint>
#include <vector>

#include "kovhost/sched/sched.hpp"

namespace kov::cli {

struct ClockFigures {
    uint64_t frames = 0;   // runs of the frame queue element (firings, without one)
    uint64_t dropped = 0;  // frames folded into one already pending
    double rate_fps = 0;   // frames per second between the first and last tick kept
    double lateness_p50_ms = 0;
    double lateness_p99_ms = 0;
    double lateness_max_ms = 0;
    // How far the clock's long-run rate was from the rate asked for, in parts per million,
    // from a least-squares fit of lateness against deadline over every tick of the run.
    double rate_error_ppm = 0;
    double jitter_p99_ms = 0;   // |interval - interval asked for| between consecutive ticks
    double handoff_p50_ms = 0;  // from the tick that queued a frame to the frame's start
    double handoff_p99_ms = 0;

    // The ticks kept (the firing that stopped the clock left out), oldest first.
    std::vector<double> deadline_ms;
    std::vector<double> lateness_ms;  // parallel to deadline_ms
    std::vector<double> jitter_ms;    // signed interval errors, one per pair of consecutive ticks
    std::vector<double> handoff_ms;   // one per frame kept
};

// qelem is null for a box whose clock does all its work.
ClockFigures clock_figures_of(const sched::ClockStats &clock, const sched::QelemStats *qelem);

// Nearest-rank percentile (p in 0..100) of values, which need not be sorted; 0 when empty.
double percentile(std::vector<double> values, double p);

}  // namespace kov::cli
