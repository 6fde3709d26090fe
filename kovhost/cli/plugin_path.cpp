// Where `kovhost` looks for a class's plug-in.
#include "kovhost/cli/plugin_path.hpp"

#include <cstdlib>
#include <filesystem>

namespace kov::cli {

std::vector<std::string> plugin_search_dirs(const std::vector<std::string> &paths) {
    std::vector<std::string> dirs = paths;
    if (const char *env = std::getenv("KOVHOST_PATH")) {
        std::string_view rest(env);
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view d = rest.substr(0, colon);
            if (!d.empty()) dirs.emplace_back(d);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    dirs.emplace_back(KOV_PLUGIN_DIR);
    return dirs;
}

std::string find_plugin_file(const std::vector<std::string> &dirs, std::string_view class_name) {
    const std::string file = std::string(class_name) + ".so";
    for (const std::string &dir : dirs) {
        std::filesystem::path candidate = std::filesystem::path(dir) / file;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

bool is_plain_class_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace kov::cli
