// Checks on the trace, the one vocabulary every suite uses: lines in order, lines counted,
// lines picked by their start.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kov::test {

// Passes when the lines appear in the trace in this order (others allowed in between); a
// failure names the line missing and prints the whole trace. A line ending in '*' matches any line starting
// with the rest.
::testing::AssertionResult traced_in_order(const std::vector<std::string> &expected);
// How many trace lines are exactly this one, or start with it when it ends in '*'.
int trace_count(const std::string &line);
// The trace lines that start with prefix, whole.
std::vector<std::string> traced(const std::string &prefix);

}  // namespace kov::test
