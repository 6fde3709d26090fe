// Which classes are in which module, and loading a module from the folder libkov is in.
#include "kovhost/api/modules.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <mutex>

#include "kov/companions.h"

namespace kov {
namespace {

constexpr std::array<const char *, 3> kPhysicsBoxes{KOV_BOX_PHYS_WORLD, "zel.phys.rigidbody",
                                                    "zel.phys.joint"};
constexpr std::array<const char *, 1> kPhysicsLibrary{ZEL_CLASS_PHYS_WORLD};
constexpr std::array<const char *, 4> kMediaBoxes{"zel.video", "zel.gl.asset", "zel.gl.label",
                                                  "zel.gl.effect"};

const HostModule kModules[] = {
    {"kov_physics.so", "the physics module", kPhysicsBoxes, kPhysicsLibrary},
    {"kov_media.so", "the media module", kMediaBoxes, {}},
    {"kov_gl.so", "the OpenGL renderer", {}, {}},
    {"kov_image_codecs.so", "the image codecs", {}, {}},
};

struct Loaded {
    std::mutex mutex;
    void *handles[std::size(kModules)] = {};
};
Loaded &loaded() {
    static Loaded l;
    return l;
}

size_t index_of(const HostModule &module) {
    return size_t(&module - kModules);
}

std::string module_path(const char *file) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&load_module), &info) == 0 || info.dli_fname == nullptr) return file;
    std::string lib = info.dli_fname;
    std::string::size_type slash = lib.rfind('/');
    return slash == std::string::npos ? file : lib.substr(0, slash + 1) + file;
}

const HostModule *holding(std::string_view name, std::span<const char *const> HostModule::*classes) {
    for (const HostModule &m : kModules)
        if (std::ranges::any_of(m.*classes, [&](const char *c) { return name == c; })) return &m;
    return nullptr;
}

}  // namespace

std::span<const HostModule> host_modules() {
    return kModules;
}

const HostModule &host_module(std::string_view file) {
    for (const HostModule &m : kModules)
        if (file == m.file) return m;
    std::abort();  // a caller named a module the table does not hold
}

const HostModule *module_of_box_class(std::string_view name) {
    return holding(name, &HostModule::box_classes);
}

const HostModule *module_of_library_class(std::string_view name) {
    return holding(name, &HostModule::library_classes);
}

std::string load_module(const HostModule &module) {
    std::lock_guard lock(loaded().mutex);
    void *&handle = loaded().handles[index_of(module)];
    if (handle != nullptr) return {};
    const std::string path = module_path(module.file);
    // RTLD_NOW: a module built against another libkov fails here, not in the middle of a frame.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::string("cannot load ") + module.what + " (" + dlerror() + ")";
    return {};
}

void *module_entry(const HostModule &module, const char *entry, std::string *why) {
    if (std::string failed = load_module(module); !failed.empty()) {
        *why = failed;
        return nullptr;
    }
    void *f = loaded_module_entry(module, entry);
    if (f == nullptr) *why = std::string(module.file) + " has no " + entry;
    return f;
}

void *loaded_module_entry(const HostModule &module, const char *entry) {
    std::lock_guard lock(loaded().mutex);
    void *handle = loaded().handles[index_of(module)];
    return handle != nullptr ? dlsym(handle, entry) : nullptr;
}

}  // namespace kov
