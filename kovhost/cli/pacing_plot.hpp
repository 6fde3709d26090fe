// `kovhost run --stats=FILE.svg`: the pacing of each clock-driven box drawn as a plot a person
// can open: lateness tick by tick with a mark per tick, the missed frame slots marked, and a
// histogram of the intervals between ticks.
#pragma once

#include <string>
#include <vector>

#include "kovhost/cli/clock_figures.hpp"

namespace kov::cli {

struct PacingSeries {
    std::string name;  // the box's script name
    ClockFigures figures;
};

// One SVG document, a panel per series. Every tick kept is one <circle class="tick">; a tick
// that came more than one and a half intervals after the one before (a frame slot missed) is
// also one <line class="dropped">; each histogram bin is one <rect class="bin">.
std::string pacing_svg(const std::vector<PacingSeries> &series);

}  // namespace kov::cli
