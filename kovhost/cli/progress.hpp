// The progress line of a long virtual-time `run` on a terminal: virtual time reached, frames,
// speed against real time, redrawn in place on standard error; nothing when it is no terminal.
#pragma once

namespace kov::cli {

// Lets duration_ms pass as sched::run_for does. In virtual time with standard error on a
// terminal it runs in steps of about 50 ms of real time and redraws the line after each, and
// erases it at the end.
void run_for_showing_progress(double duration_ms);

// Whether the line is on the screen now; clear_progress_line erases it (console lines do
// that before they are written, and the line comes back at the next step).
bool progress_line_shown();
void clear_progress_line();

}  // namespace kov::cli
