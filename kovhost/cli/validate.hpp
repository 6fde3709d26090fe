// `kovhost validate`: loads a plug-in and exercises every class it makes under the maximal
// checking level, one line per check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::cli {

struct ValidateOptions {
    int level = 2;           // 1..5: higher levels run longer
    std::uint64_t seed = 0;  // 0: pick one (and print it)
    bool json = false;
    std::vector<std::string> plugin_path;
    std::string target;  // a class name, or a plug-in file
};

// Answers the exit status: 0 when every check passed, 1 otherwise (or when nothing could be
// loaded).
int validate_command(const ValidateOptions &options);

// The rule a violation report breaks: "clock-companion", "clock-allocation", "clock-outlet",
// "wrong-allocator", "double-free", "use-after-free", "listens-after-free", or "context".
std::string rule_of(const std::string &violation);

}  // namespace kov::cli
