// The listeners that run before a drawing context's frame, by context name.
#include "kovhost/companions/before_drawing.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace kov::companions {

namespace {
std::unordered_map<symbol *, std::vector<BeforeDrawing *>> &listeners() {
    static std::unordered_map<symbol *, std::vector<BeforeDrawing *>> by_context;
    return by_context;
}
}  // namespace

BeforeDrawing::~BeforeDrawing() {
    listen_before(nullptr);
}

void BeforeDrawing::listen_before(symbol *context) {
    if (context == context_) return;
    auto &all = listeners();
    if (context_ != nullptr) {
        auto it = all.find(context_);
        std::erase(it->second, this);
        if (it->second.empty()) all.erase(it);
    }
    context_ = context;
    if (context_ != nullptr) all[context_].push_back(this);
}

void run_before_drawing(symbol *context) {
    auto &all = listeners();
    // Most frames have nothing to run; they pay one test of an empty table.
    if (all.empty()) return;
    auto it = all.find(context);
    if (it == all.end()) return;
    if (it->second.size() == 1) {
        it->second.front()->before_drawing(context);
        return;
    }
    // A copy, each checked against the list as it is now before it runs.
    const std::vector<BeforeDrawing *> now = it->second;
    for (BeforeDrawing *l : now) {
        auto current = all.find(context);
        if (current == all.end()) return;
        if (std::ranges::find(current->second, l) != current->second.end()) l->before_drawing(context);
    }
}

}  // namespace kov::companions
