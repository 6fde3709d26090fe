// Running one check of `kovhost validate` in a child process, its result carried back as JSON.
#include "kovhost/cli/validate_check.hpp"

#include <nlohmann/json.hpp>

#include "kovhost/api/console.hpp"
#include "kovhost/cli/check_process.hpp"

namespace kov::cli {
namespace {

Result from_json(const nlohmann::json &j) {
    Result r(j.at("check").get<std::string>());
    for (const auto &rule : j.at("rules")) r.rules.insert(rule.get<std::string>());
    r.details = j.at("details").get<std::vector<std::string>>();
    r.done = j.at("done").get<std::string>();
    return r;
}

}  // namespace

nlohmann::json to_json(const Result &r) {
    return {{"check", r.check},
            {"pass", r.pass()},
            {"rules", std::vector<std::string>(r.rules.begin(), r.rules.end())},
            {"details", r.details},
            {"seed", r.seed},
            {"done", r.done},
            {"skipped", r.skipped}};
}

Result isolated(const std::string &name, const std::function<Result()> &check) {
    ChildOutcome child = run_in_child([&] {
        Result r = check();
        take_console_lines();
        return to_json(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
    if (child.finished) {
        nlohmann::json j = nlohmann::json::parse(child.output, nullptr, false);
        if (j.is_object()) return from_json(j);
    }
    Result r(name);
    r.rules.insert("crash");
    std::string line = child.output.substr(0, child.output.find('\n'));
    if (auto at = line.find("kovhost: "); at != std::string::npos) line.erase(0, at + 9);
    r.details.push_back(line.empty() ? "the check's process ended by " +
                                           (child.ended_by.empty() ? "itself" : child.ended_by)
                                     : line);
    return r;
}

}  // namespace kov::cli
