// The drawing index and the registry of context makers.
#include "kovhost/companions/drawables.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/before_drawing.hpp"
#include "kovhost/companions/drawing_index.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/render/image_rect.hpp"

namespace kov::companions {

namespace {
DrawingIndex &index() {
    static DrawingIndex drawing_index;
    return drawing_index;
}
struct Maker {
    const ContextMaker *maker;
    ContextMaker::Gather gather;
};
std::vector<Maker> &makers() {
    static std::vector<Maker> list;
    return list;
}

// Every context name made, as gathered when the makers or the registry last changed.
struct MadeContexts {
    uint64_t generation = 1;  // moved by every change a maker announces
    uint64_t gathered_at = 0, registry_at = 0;
    std::unordered_set<symbol *> names;
};
MadeContexts &made_contexts() {
    static MadeContexts made;
    return made;
}
}  // namespace

Drawable::Drawable() = default;

Drawable::~Drawable() {
    index().remove(this);
}

void Drawable::refile() {
    index().place(this, draws_into(), layer());
}

std::vector<Drawable *> drawables_in(symbol *name) {
    std::vector<Drawable *> out;
    for (const DrawingIndex::Entry &e : index().in(name)) out.push_back(e.drawable);
    return out;
}

std::span<Drawable *const> DrawingLookup::in(symbol *name) {
    if (name != name_ || generation_ != index().generation()) {
        std::span<const DrawingIndex::Entry> found = index().in(name);
        count_ = found.size();
        more_.clear();
        for (size_t i = 0; i < found.size(); ++i)
            if (count_ <= kInPlace)
                in_place_[i] = found[i].drawable;
            else
                more_.push_back(found[i].drawable);
        name_ = name;
        generation_ = index().generation();
    }
    return count_ <= kInPlace ? std::span<Drawable *const>(in_place_.data(), count_)
                              : std::span<Drawable *const>(more_);
}

void build_frame(symbol *name, render::DrawList &list, int width, int height, std::optional<zel::Rgba> erase,
                 const View &view, DrawingLookup *lookup, const render::Camera &camera,
                 const zel::Surface *target) {
    DrawingLookup once;
    if (lookup == nullptr) lookup = &once;
    std::span<Drawable *const> now = lookup->in(name);
    // The erase is the list's clear, skipped when the first drawing replaces every pixel anyway.
    if (erase && target != nullptr && !now.empty() && now.front()->covers(*target, view)) erase.reset();
    list.begin(width, height, erase, camera, scene_transform(view));
    // Adding that moved a drawable changes the index: the list is looked up again then, so
    // this loop never reads a list that has changed under it.
    uint64_t seen = index().generation();
    for (size_t i = 0; i < now.size(); ++i) {
        now[i]->add_to(list);
        if (index().generation() != seen) {
            now = lookup->in(name);
            seen = index().generation();
        }
    }
}

std::string draw_everything_into(symbol *name, zel::Surface &target, std::optional<zel::Rgba> erase,
                                 const View &view, DrawingLookup *lookup, const render::Camera &camera,
                                 bool fsaa, bool lazily) {
    // One list for every context: frames are drawn one at a time, and its arrays, once grown to
    // the largest frame, serve every later one without allocating.
    static render::DrawList list;
    // First, so that what the listeners move is drawn where it has moved to.
    run_before_drawing(name);
    build_frame(name, list, target.width(), target.height(), erase, view, lookup, camera, &target);
    list.multisample(fsaa);
    if (zel::Surface *shown = lazily ? render::copied_surface(list) : nullptr;
        shown && target.copy_of(*shown))
        return {};
    renderer().draw(target, list);
    return renderer().take_failure();
}

bool say_once(std::string &last, const std::string &why) {
    const bool fresh = !why.empty() && why != last;
    last = why;
    return fresh;
}

ContextMaker::ContextMaker(Gather gather) {
    makers().push_back({this, gather});
    contexts_changed();
}
ContextMaker::~ContextMaker() {
    std::erase_if(makers(), [this](const Maker &m) { return m.maker == this; });
    contexts_changed();
}

void ContextMaker::contexts_changed() {
    ++made_contexts().generation;
}

bool context_exists(symbol *name) {
    if (name == nullptr) return false;
    MadeContexts &made = made_contexts();
    const uint64_t registry_now = zel::registry_generation();
    if (made.gathered_at != made.generation || made.registry_at != registry_now) {
        std::vector<symbol *> names;
        for (const Maker &m : makers()) m.gather(*m.maker, names);
        made.names.clear();
        made.names.insert(names.begin(), names.end());
        made.gathered_at = made.generation;
        made.registry_at = registry_now;
    }
    return made.names.contains(name);
}

symbol *DrawnObject::draws_into() const {
    return get_sym(S<"drawto">());
}
long DrawnObject::layer() const {
    return long(get_long(S<"layer">()));
}

}  // namespace kov::companions
