// The table of textures: slots reused under a new generation, so a stale handle finds nothing.
#include "kovhost/render/textures.hpp"

#include <memory>
#include <vector>

namespace kov::render {

namespace {
struct Slot {
    uint32_t generation = 1;  // of the texture in it now, or of the next one when free
    bool live = false;
    std::unique_ptr<zel::Surface> surface;  // null when failed
    std::string why;                        // why it failed
};
struct Table {
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
    size_t alive = 0;
};
Table &table() {
    static Table t;
    return t;
}
Slot *find(TextureId id) {
    Table &t = table();
    if (!id || id.slot >= t.slots.size()) return nullptr;
    Slot &s = t.slots[id.slot];
    return s.live && s.generation == id.generation ? &s : nullptr;
}
}  // namespace

TextureId create_texture(int width, int height, std::string *why) {
    Table &t = table();
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = uint32_t(t.slots.size());
        t.slots.emplace_back();
    }
    Slot &s = t.slots[index];
    s.live = true;
    s.why.clear();
    auto surface = std::make_unique<zel::Surface>(width, height, BigBuffer::Cap::counted);
    if (!surface->allocation_error().empty()) {
        s.why = surface->allocation_error();
        if (why != nullptr) *why = s.why;
    } else {
        s.surface = std::move(surface);
    }
    ++t.alive;
    return {index, s.generation};
}

bool update_texture(TextureId id, zel::PixelView pixels, std::string *why) {
    Slot *s = find(id);
    if (s == nullptr || pixels.empty()) {
        if (why != nullptr) *why = s == nullptr ? "no such texture" : "no pixels";
        return false;
    }
    if (!s->surface) {
        auto surface = std::make_unique<zel::Surface>(pixels.width, pixels.height, BigBuffer::Cap::counted);
        if (!surface->allocation_error().empty()) {
            s->why = surface->allocation_error();
            if (why != nullptr) *why = s->why;
            return false;
        }
        s->surface = std::move(surface);
        s->why.clear();
    }
    std::string refused;
    if (!s->surface->resize(pixels.width, pixels.height, &refused)) {
        if (why != nullptr) *why = refused;
        return false;
    }
    zel::PixelView to = s->surface->view();
    for (int y = 0; y < pixels.height; ++y)
        std::copy(pixels.at(0, y), pixels.at(0, y) + long(pixels.width) * 4, to.at(0, y));
    return true;
}

bool read_texture(TextureId id, uint8_t *out) {
    Slot *s = find(id);
    if (s == nullptr || !s->surface) return false;
    s->surface->read_into(out);
    return true;
}

void destroy_texture(TextureId id) {
    Slot *s = find(id);
    if (s == nullptr) return;
    s->surface.reset();
    s->live = false;
    if (++s->generation == 0) s->generation = 1;  // 0 is no texture
    Table &t = table();
    t.free.push_back(id.slot);
    --t.alive;
}

TextureState texture_state(TextureId id, std::string *why) {
    Slot *s = find(id);
    if (s == nullptr) return TextureState::none;
    if (s->surface) return TextureState::valid;
    if (why != nullptr) *why = s->why;
    return TextureState::failed;
}

zel::Surface *texture_surface(TextureId id) {
    Slot *s = find(id);
    return s != nullptr ? s->surface.get() : nullptr;
}

void texture_failed(TextureId id, const std::string &why) {
    if (Slot *s = find(id)) {
        s->surface.reset();
        s->why = why;
    }
}

size_t textures_alive() {
    return table().alive;
}

}  // namespace kov::render
