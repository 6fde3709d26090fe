// `kovhost ref`: a class's reference from what its plug-in registered, or for a class the host
// makes itself, from what one of its objects shows.
#pragma once

#include <string>
#include <vector>

struct kov_class;

namespace kov {
struct NativeReference;
}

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
// The same for a class the host makes itself, from what one of its objects shows.
std::string host_ref_text(const std::string &name, const NativeReference &r);
std::string host_ref_json(const std::string &name, const NativeReference &r);

}  // namespace kov::cli
