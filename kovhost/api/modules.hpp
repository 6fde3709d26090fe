// The host's modules: the parts of libkov linked with large libraries (Bullet; libav, assimp
// and FreeType; libepoxy; the image codecs) are libraries of their own, loaded from libkov's
// folder on the first object of one of their classes (or the first use of the OpenGL renderer,
// the first image read or written), so that a run which needs none never loads those libraries.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kov {

struct HostModule {
    const char *file;                          // beside libkov
    const char *what;                          // for a console line: "the physics module"
    std::span<const char *const> box_classes;  // what its objects register
    std::span<const char *const> library_classes;
};

// Every module and the classes it holds.
std::span<const HostModule> host_modules();

// The module of that file in the table; the table lists every file its callers name.
const HostModule &host_module(std::string_view file);

// The module holding the box (or library) class name, or null.
const HostModule *module_of_box_class(std::string_view name);
const HostModule *module_of_library_class(std::string_view name);

// Loads the module (once; it stays loaded to the end of the process, as its classes do).
// Empty when loaded, else why not.
std::string load_module(const HostModule &module);

// The function named entry in the module, loading it if need be; null with *why.
void *module_entry(const HostModule &module, const char *entry, std::string *why);
// The same only if the module is loaded already: null otherwise.
void *loaded_module_entry(const HostModule &module, const char *entry);

}  // namespace kov
