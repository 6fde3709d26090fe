// `kovhost ref`: a class's reference from what its plug-in registered.
#pragma once

#include <string>

struct kov_class;

namespace kov::cli {

// args are the words after "ref". Answers the exit status: 0, 1 when the class or plug-in
// can't be found or loaded, 2 for a usage error.
int ref_command(int argc, char **argv);

// The reference of a registered class, as text or as one JSON object.
std::string ref_text(const kov_class &c);
std::string ref_json(const kov_class &c);

}  // namespace kov::cli
