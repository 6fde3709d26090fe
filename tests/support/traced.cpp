// Checks on the trace.
#include "tests/support/traced.hpp"

#include <string_view>

#include "kovhost/trace/trace.hpp"

namespace kov::test {

::testing::AssertionResult traced_in_order(const std::vector<std::string> &expected) {
    trace::Match m = trace::match_in_order(expected);
    if (m.ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m.explanation;
}

int trace_count(const std::string &line) {
    int n = 0;
    const bool prefix = !line.empty() && line.back() == '*';
    const std::string_view want = prefix ? std::string_view(line).substr(0, line.size() - 1) : line;
    for (const std::string &l : trace::lines())
        if (prefix ? std::string_view(l).starts_with(want) : l == want) ++n;
    return n;
}

std::vector<std::string> traced(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &l : trace::lines())
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

}  // namespace kov::test
