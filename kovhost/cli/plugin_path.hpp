// Where `kovhost` looks for a class's plug-in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kov::cli {

// The folders searched for CLASS.so, in order: the given --path folders, then those in
// KOVHOST_PATH (colon-separated), then kovhost's own plug-in folder (beside the command in
// the build, or the installed one).
std::vector<std::string> plugin_search_dirs(const std::vector<std::string> &paths);

// The first CLASS.so that is a file in one of dirs, tried in order; empty when there is none.
std::string find_plugin_file(const std::vector<std::string> &dirs, std::string_view class_name);

// "(looked in DIR DIR...)": what a message that found no CLASS.so says, so the person can
// tell which --path or KOVHOST_PATH folder was missing.
std::string looked_in(const std::vector<std::string> &dirs);

// A class name that can be looked up as CLASS.so inside a search folder: no folder
// separators and no leading dot, so a name in a script can't reach outside the folders.
bool is_plain_class_name(std::string_view name);

}  // namespace kov::cli
