// The scheduler's clock and queue element behind the handles clock_new and qelem_new give,
// for host code that reports what they measured (kovhost run --stats).
#pragma once

#include "kovhost/sched/sched.hpp"

namespace kov {

// Null for anything that is not a live clock (queue element) handle. No console report.
sched::Clock *clock_behind(const void *handle);
sched::Qelem *qelem_behind(const void *handle);

}  // namespace kov
