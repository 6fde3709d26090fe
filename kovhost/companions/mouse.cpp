// Who hears the mouse, and who holds a drag.
#include "kovhost/companions/mouse.hpp"

#include <algorithm>
#include <vector>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

namespace {
struct Takers {
    std::vector<MouseTaker *> all;
    MouseTaker *dragging = nullptr;  // took the press of the drag under way
    const Window *drag_window = nullptr;
};
Takers &takers() {
    static Takers t;
    return t;
}
}  // namespace

MouseTaker::MouseTaker() {
    takers().all.push_back(this);
}

MouseTaker::~MouseTaker() {
    Takers &t = takers();
    std::erase(t.all, this);
    if (t.dragging == this) t.dragging = nullptr;
}

void deliver_mouse(Window &window, const MouseEvent &event) {
    Takers &t = takers();
    if (event.kind == MouseKind::drag || event.kind == MouseKind::release) {
        if (t.dragging != nullptr && t.drag_window == &window) {
            MouseTaker *taker = t.dragging;
            if (event.kind == MouseKind::release) t.dragging = nullptr;
            taker->take_mouse(window, event);
        }
        return;
    }
    std::vector<MouseTaker *> here;
    for (MouseTaker *m : t.all)
        if (m->hears(window)) here.push_back(m);
    std::stable_sort(here.begin(), here.end(), [](const MouseTaker *a, const MouseTaker *b) {
        return a->mouse_rank() < b->mouse_rank();
    });
    for (MouseTaker *m : here) {
        if (!m->take_mouse(window, event)) continue;
        if (event.kind == MouseKind::press) {
            t.dragging = m;
            t.drag_window = &window;
        }
        return;
    }
}

Window *window_of_context(symbol *name) {
    if (name == nullptr || name == _zel_sym_nothing) return nullptr;
    if (auto *w = zel::find_registered_as<Window>(name)) return w;
    if (auto *node = zel::find_registered_as<Node>(name))
        return zel::find_registered_as<Window>(node->get_sym(S<"drawto">()));
    return nullptr;
}

}  // namespace kov::companions
