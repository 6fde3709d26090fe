// `kovhost ref`: a class's reference from what its plug-in registered.
#pragma once

#include <string>
#include <vector>

struct kov_class;

namespace kov::cli {

struct RefOptions {
    bool json = false;
    std::vector<std::string> plugin_path;  // --path folders, then KOVHOST_PATH, then the build's
    std::string target;                    // a class name, or a plug-in file
};

// Answers the exit status: 0, or 1 when the class or plug-in can't be found or loaded.
int ref_command(const RefOptions &options);

// The reference of a registered class, as text or as one JSON object.
std::string ref_text(const kov_class &c);
std::string ref_json(const kov_class &c);

}  // namespace kov::cli
