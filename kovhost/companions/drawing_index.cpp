// The drawing index: one sorted list per context, and where each drawable is filed.
#include "kovhost/companions/drawing_index.hpp"

#include <algorithm>

namespace kov::companions {

namespace {
bool before(const DrawingIndex::Entry &a, const DrawingIndex::Entry &b) {
    return a.layer != b.layer ? a.layer < b.layer : a.serial < b.serial;
}
}  // namespace

void DrawingIndex::take_out(const Drawable *d, const Place &p) {
    ++generation_;
    auto list = by_context_.find(p.context);
    if (list == by_context_.end()) return;
    std::erase_if(list->second, [d](const Entry &e) { return e.drawable == d; });
    // An emptied context is dropped, so names of freed worlds leave nothing behind.
    if (list->second.empty()) by_context_.erase(list);
}

void DrawingIndex::place(Drawable *d, symbol *context, long layer) {
    auto it = places_.find(d);
    uint64_t serial;
    if (it != places_.end()) {
        const Place &p = it->second;
        if (p.context == context && p.layer == layer) return;
        serial = p.serial;
        take_out(d, p);
        it->second = {context, layer, serial};
    } else {
        serial = ++last_serial_;
        places_.emplace(d, Place{context, layer, serial});
    }
    ++generation_;
    std::vector<Entry> &list = by_context_[context];
    Entry e{layer, serial, d};
    list.insert(std::upper_bound(list.begin(), list.end(), e, before), e);
}

void DrawingIndex::remove(Drawable *d) {
    auto it = places_.find(d);
    if (it == places_.end()) return;
    take_out(d, it->second);
    places_.erase(it);
}

std::span<const DrawingIndex::Entry> DrawingIndex::in(symbol *context) const {
    auto it = by_context_.find(context);
    if (it == by_context_.end()) return {};
    return it->second;
}

}  // namespace kov::companions
