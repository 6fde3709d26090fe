// Runs the built kovhost command on a script, reading what it prints through a pipe as a
// user's program would, and sums its --stats lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::bench {

struct RunStats {
    uint64_t boxes = 0;  // stats lines
    uint64_t frames = 0;
    uint64_t dropped = 0;
    uint64_t lines = 0;                 // every line read from its standard output
    std::vector<double> jitter_p99_ms;  // one per stats line
    uint64_t recorded = 0;              // frames a recording wrote ("stats record" lines)
    uint64_t record_dropped = 0;        // and dropped, its queue full
};

// `kovhost run OPTIONS FILE` with the script written to FILE; aborts the bench when kovhost
// cannot be started or fails.
RunStats run_kovhost_script(const std::string &script, const std::string &options);

}  // namespace kov::bench
