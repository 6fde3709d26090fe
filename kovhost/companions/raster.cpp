// Fills, blits and the registries of drawables and context makers.
#include "kovhost/companions/raster.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kov::companions {

void fill(PixelView target, Rgba c) {
    if (target.empty()) return;
    for (int y = 0; y < target.height; ++y) {
        uint8_t *p = target.at(0, y);
        for (int x = 0; x < target.width; ++x, p += 4) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
}

void blit(PixelView target, PixelView source, bool preserve_aspect) {
    if (target.empty() || source.empty()) return;
    int64_t tw = target.width, th = target.height;
    int64_t ox = 0, oy = 0;
    if (preserve_aspect) {
        // Fit the whole source: the limiting side fills, the other is centred.
        int64_t sw = source.width, sh = source.height;
        if (sw * th > sh * tw) {
            th = std::max<int64_t>(1, (sh * tw + sw / 2) / sw);
            oy = (target.height - th) / 2;
        } else {
            tw = std::max<int64_t>(1, (sw * th + sh / 2) / sh);
            ox = (target.width - tw) / 2;
        }
    }
    // Every row samples the same source columns: work out their byte offsets once.
    std::vector<long> columns(static_cast<size_t>(tw));
    for (int64_t x = 0; x < tw; ++x) columns[size_t(x)] = long(((2 * x + 1) * source.width) / (2 * tw)) * 4;
    for (int64_t y = 0; y < th; ++y) {
        int64_t sy = ((2 * y + 1) * source.height) / (2 * th);
        const uint8_t *row = source.at(0, int(sy));
        uint8_t *d = target.at(int(ox), int(oy + y));
        for (long offset : columns) {
            std::copy_n(row + offset, 4, d);
            d += 4;
        }
    }
}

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

void draw_everything_into(symbol *name, PixelView target) {
    std::vector<Drawable *> here;
    for (Drawable *d : drawables())
        if (d->draws_into() == name) here.push_back(d);
    std::stable_sort(here.begin(), here.end(),
                     [](const Drawable *a, const Drawable *b) { return a->layer() < b->layer(); });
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
