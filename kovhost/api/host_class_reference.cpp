// The references of the host's own classes, by name.
#include "kovhost/api/host_class_reference.hpp"

#include <map>
#include <optional>

namespace kov {
namespace {
struct Entry {
    std::function<HostClassReference()> describe;
    std::optional<HostClassReference> made;
};
std::map<std::string, Entry, std::less<>> &references() {
    static std::map<std::string, Entry, std::less<>> r;
    return r;
}
}  // namespace

void register_host_class_reference(std::string name, std::function<HostClassReference()> describe) {
    references()[std::move(name)] = {std::move(describe), std::nullopt};
}

const HostClassReference *find_host_class_reference(std::string_view name) {
    auto it = references().find(name);
    if (it == references().end()) return nullptr;
    if (!it->second.made) it->second.made = it->second.describe();
    return &*it->second.made;
}

}  // namespace kov
