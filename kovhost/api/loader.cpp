// The plug-in loader over the operating system's shared-library loader.
#include "kovhost/api/loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "kovhost/api/classes.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov {
namespace {

// Recursive: an ext_main may make a box whose class loads another plug-in.
std::recursive_mutex &loads_mutex() {
    static std::recursive_mutex m;
    return m;
}
std::map<std::string, PluginLoad> &loads() {
    static std::map<std::string, PluginLoad> m;
    return m;
}

PluginLoad fail(std::string what) {
    PluginLoad r;
    r.error = std::move(what);
    return r;
}

}  // namespace

PluginLoad load_plugin(std::string_view path_text) {
    sched::check("load_plugin", sched::in_main);
    namespace fs = std::filesystem;
    std::string path(path_text);
    std::error_code ec;
    if (!fs::exists(path, ec)) return fail(path + ": no such file");
    if (!fs::is_regular_file(path, ec)) return fail(path + ": not a file");
    std::string key = fs::canonical(path, ec).string();
    if (ec) key = path;

    std::lock_guard lock(loads_mutex());
    if (auto it = loads().find(key); it != loads().end()) return it->second;

    // RTLD_NOW: an unresolved host function is an error now, not a crash later.
    void *lib = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        return fail(path + ": not a loadable plug-in (" + (why ? why : "unknown reason") + ")");
    }
    void *entry = dlsym(lib, "ext_main");
    if (!entry) {
        dlclose(lib);
        return fail(path + ": no ext_main in this library");
    }
    size_t before = registered_class_count();
    reinterpret_cast<void (*)(void *)>(entry)(nullptr);
    PluginLoad r;
    r.ok = true;
    auto all = registered_classes();
    r.classes.assign(all.begin() + static_cast<long>(before), all.end());
    loads()[key] = r;
    return r;
}

}  // namespace kov
