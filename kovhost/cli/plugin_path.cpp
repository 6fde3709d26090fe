// Where `kovhost` looks for a class's plug-in.
#include "kovhost/cli/plugin_path.hpp"

#include <cstdlib>
#include <filesystem>

namespace kov::cli {
namespace {

// kovhost's own plug-in folders, found from where the running command is: beside it in the
// build, or where they are installed. Only folders that exist.
std::vector<std::string> own_plugin_dirs() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::vector<std::string> dirs;
    for (const char *relative : {KOV_BUILD_PLUGINS_FROM_BIN, KOV_INSTALLED_PLUGINS_FROM_BIN}) {
        std::filesystem::path dir = (exe.parent_path() / relative).lexically_normal();
        if (std::filesystem::is_directory(dir, ec)) dirs.push_back(dir.string());
    }
    return dirs;
}

}  // namespace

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
    for (std::string &dir : own_plugin_dirs()) dirs.push_back(std::move(dir));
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

std::string looked_in(const std::vector<std::string> &dirs) {
    std::string text = "(looked in";
    for (const std::string &dir : dirs) text += " " + dir;
    return text + ")";
}

bool is_plain_class_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace kov::cli
