// The registries of drawables and context makers.
#include "kovhost/companions/drawables.hpp"

#include <algorithm>
#include <vector>

#include "kovhost/companions/renderer.hpp"

namespace kov::companions {

namespace {
std::vector<Drawable *> &drawables() {
    static std::vector<Drawable *> list;
    return list;
}
std::vector<ContextMaker *> &makers() {
    static std::vector<ContextMaker *> list;
    return list;
}
}  // namespace

Drawable::Drawable() {
    drawables().push_back(this);
}
Drawable::~Drawable() {
    std::erase(drawables(), this);
}

void draw_everything_into(symbol *name, zel::Surface &target, std::optional<zel::Rgba> erase) {
    std::vector<Drawable *> here;
    for (Drawable *d : drawables())
        if (d->draws_into() == name) here.push_back(d);
    std::stable_sort(here.begin(), here.end(),
                     [](const Drawable *a, const Drawable *b) { return a->layer() < b->layer(); });
    if (erase && (here.empty() || !here.front()->covers(target))) renderer().clear(target, *erase);
    for (Drawable *d : here) d->draw(target);
}

ContextMaker::ContextMaker() {
    makers().push_back(this);
}
ContextMaker::~ContextMaker() {
    std::erase(makers(), this);
}

bool context_exists(symbol *name) {
    if (name == nullptr) return false;
    return std::any_of(makers().begin(), makers().end(),
                       [&](const ContextMaker *m) { return m->makes_context(name); });
}

}  // namespace kov::companions
