// The contract table's checks and the report of an exception that reached the C boundary.
#include "kovhost/api/contract.hpp"

#include <string>

#include "kovhost/api/console.hpp"

namespace kov::contract {

const Entry *find(std::string_view name) {
    for (const Entry &e : kEntries)
        if (e.name == name) return &e;
    return nullptr;
}

bool check(const Entry &e, const char *object) {
    // Allowed everywhere: not even the context is looked up.
    if (e.contexts == in_any) return true;
    return sched::check(e.name.data(), e.contexts, object);
}

void report_escape(const Entry &e, const std::exception *what) noexcept {
    try {
        std::string line(e.name);
        line += " failed: ";
        line += what != nullptr ? what->what() : "an unknown exception";
        console(nullptr, line);
    } catch (...) {
        // Out of memory even for the message: the failed result is all the caller gets.
    }
}

}  // namespace kov::contract
