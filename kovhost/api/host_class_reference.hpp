// What `kovhost ref` prints for a class the host itself supplies (kov.ticker, the patching
// boxes; any host family may add its own): its messages and attributes, registered by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kov {

struct HostClassReference {
    struct Method {
        std::string selector;
        std::vector<std::string> args;  // "long", "float", "any"; none for a bare message
    };
    struct Attr {
        std::string name;
        std::string type;  // "long", "float64", "symbol"…
        long count = 1;
    };
    std::string name;
    std::vector<Method> methods;
    std::vector<Attr> attrs;
};

// Registered by name at load; describe is asked the first time the reference is wanted, once the
// tables it reads have all been made.
void register_host_class_reference(std::string name, std::function<HostClassReference()> describe);
// Null for a name no host class has.
const HostClassReference *find_host_class_reference(std::string_view name);

}  // namespace kov
