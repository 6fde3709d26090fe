// Finds the media module's functions through its one entry, once.
#include "kovhost/media/media_module.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "kovhost/api/modules.hpp"

namespace kov::media {
namespace {

const HostModule &module() {
    return host_module("kov_media.so");
}

using Entry = void (*)(MediaModule *);

const MediaModule *filled(void *entry) {
    static std::once_flag once;
    static MediaModule functions{};
    std::call_once(once, [&] { reinterpret_cast<Entry>(entry)(&functions); });
    return &functions;
}

}  // namespace

const MediaModule *media_module(std::string *why) {
    void *entry = module_entry(module(), "kov_media_module", why);
    return entry != nullptr ? filled(entry) : nullptr;
}

const MediaModule *loaded_media_module() {
    void *entry = loaded_module_entry(module(), "kov_media_module");
    return entry != nullptr ? filled(entry) : nullptr;
}

}  // namespace kov::media
