// The watchers of windows' input, by window name.
#include "kovhost/companions/window_input.hpp"

#include <map>
#include <vector>

namespace kov::companions {
namespace {

struct Watch {
    symbol *name;
    InputWatcher watcher;
};
std::map<int, Watch> &watches() {
    static std::map<int, Watch> w;
    return w;
}
int next_id = 1;

}  // namespace

int watch_input(symbol *window_name, InputWatcher watcher) {
    const int id = next_id++;
    watches()[id] = {window_name, std::move(watcher)};
    return id;
}

void unwatch_input(int id) {
    watches().erase(id);
}

void tell_input(symbol *window_name, const InputEvent &event) {
    if (watches().empty()) return;
    // A watcher may add or remove watchers (a cord may free a box): told from a copy of the ids.
    std::vector<int> ids;
    for (const auto &[id, w] : watches())
        if (w.name == window_name) ids.push_back(id);
    for (int id : ids)
        if (auto it = watches().find(id); it != watches().end()) {
            InputWatcher copy = it->second.watcher;
            copy(event);
        }
}

}  // namespace kov::companions
