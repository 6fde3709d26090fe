// Loads the display module on the first start(), from the folder libkov itself was loaded from,
// and forwards to it.
#include "kovhost/display/display.hpp"

#include <dlfcn.h>

#include <cassert>
#include <string>

#include "kovhost/display/display_module.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::display {
namespace {

DisplayModule module{};
bool running = false;

std::string module_path() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&start), &info) == 0 || info.dli_fname == nullptr)
        return "kov_display.so";
    std::string lib = info.dli_fname;
    std::string::size_type slash = lib.rfind('/');
    return slash == std::string::npos ? "kov_display.so" : lib.substr(0, slash + 1) + "kov_display.so";
}

// Empty once the module is loaded, else why not.
std::string load() {
    if (module.start != nullptr) return {};
    const std::string path = module_path();
    // Kept loaded to the end of the process, as the display is (see display.hpp).
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return "cannot load the display module: " + std::string(dlerror());
    auto entry = reinterpret_cast<void (*)(DisplayModule *)>(dlsym(handle, "kov_display_module"));
    if (entry == nullptr) return "cannot load the display module: " + path + " has no kov_display_module";
    DisplayModule m{};
    entry(&m);
    if (m.start == nullptr || m.read_events == nullptr)
        return "cannot load the display module: " + path + " gave no functions";
    module = m;
    return {};
}

}  // namespace

std::string start() {
    assert(sched::on_main_thread());
    if (running) return {};
    if (std::string why = load(); !why.empty()) return why;
    std::string why = module.start();
    running = why.empty();
    return why;
}

bool started() {
    return running;
}

void read_events() {
    if (running) module.read_events();
}

}  // namespace kov::display
