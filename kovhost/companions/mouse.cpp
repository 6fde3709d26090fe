// Who hears the mouse, and who holds a drag.
#include "kovhost/companions/mouse.hpp"

#include <algorithm>
#include <vector>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

// In the order they were made (the order among takers of one rank). One that goes leaves a
// null where it was, and the list closes up once half of it is nulls: closing a patch of
// thousands of worlds searched the whole list at every free.
struct Takers {
    std::vector<MouseTaker *> all;
    size_t gone = 0;                 // nulls in all
    MouseTaker *dragging = nullptr;  // took the press of the drag under way
    const Window *drag_window = nullptr;

    void add(MouseTaker *m) {
        m->slot_ = all.size();
        all.push_back(m);
    }
    void remove(MouseTaker *m) {
        all[m->slot_] = nullptr;
        if (++gone * 2 < all.size()) return;
        std::erase(all, nullptr);
        for (size_t i = 0; i < all.size(); ++i) all[i]->slot_ = i;
        gone = 0;
    }
};

namespace {
Takers &takers() {
    static Takers t;
    return t;
}
}  // namespace

MouseTaker::MouseTaker() {
    takers().add(this);
}

MouseTaker::~MouseTaker() {
    Takers &t = takers();
    t.remove(this);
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
        if (m != nullptr && m->hears(window)) here.push_back(m);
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
