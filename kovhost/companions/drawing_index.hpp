// What draws into each drawing context, lowest layer first and in the order the drawables were
// made among equals. Kept up to date as drawables are made, moved and freed, so a frame looks
// up its own context instead of scanning every drawable of every world.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kov/kov_types.h"

namespace kov::companions {

class Drawable;

class DrawingIndex {
  public:
    struct Entry {
        long layer;
        uint64_t serial;  // creation order, for drawables on the same layer
        Drawable *drawable;
    };

    // Files d under context at layer, taking it out of wherever it was first. Among equal
    // layers, drawables draw in the order they were first filed.
    void place(Drawable *d, symbol *context, long layer);
    void remove(Drawable *d);
    // In drawing order; valid until the index next changes.
    std::span<const Entry> in(symbol *context) const;
    // Moves on whenever the index changes.
    uint64_t generation() const { return generation_; }

  private:
    struct Place {
        symbol *context;
        long layer;
        uint64_t serial;
    };
    void take_out(const Drawable *d, const Place &p);

    std::unordered_map<symbol *, std::vector<Entry>> by_context_;
    std::unordered_map<const Drawable *, Place> places_;
    uint64_t generation_ = 0;
    uint64_t last_serial_ = 0;
};

}  // namespace kov::companions
