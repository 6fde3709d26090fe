// Loading plug-ins: a shared library opened by path whose ext_main runs once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct kov_class;

namespace kov {

struct PluginLoad {
    bool ok = false;
    std::string error;                 // when not ok: one line saying what was wrong
    std::vector<kov_class *> classes;  // what its ext_main registered
};

// Opens the library at path and runs its ext_main, once per library: a second load of the
// same file answers the first one's result. A missing file, a file that is not a library and
// a library without ext_main leave the host as it was.
PluginLoad load_plugin(std::string_view path);

}  // namespace kov
