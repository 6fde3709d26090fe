// One check of `kovhost validate`: what it found, and running it in a child process so that a
// crash or an abort there is that check's failure instead of the end of the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace kov::cli {

struct Result {
    explicit Result(std::string name) : check(std::move(name)) {}
    std::string check;
    std::set<std::string> rules;  // what fired
    std::vector<std::string> details;
    std::uint64_t seed = 0;
    std::string done;     // what was exercised: "20 allocations"
    std::string skipped;  // why the check did not run; empty when it ran
    bool pass() const { return rules.empty() && skipped.empty(); }
};

// The result as the JSON that --json prints and a child process hands back.
nlohmann::json to_json(const Result &r);

// Runs check in a child process; a crash or an abort there is this check's failure, named by
// the signal and by what the plug-in was doing when it came.
Result isolated(const std::string &name, const std::function<Result()> &check);

}  // namespace kov::cli
