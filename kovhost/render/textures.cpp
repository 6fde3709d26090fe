// Textures by handle: each a surface on the host (the renderer keeps any device copy), or failed
// with why.
#include "kovhost/render/textures.hpp"

#include <memory>

#include "kovhost/render/handle_slots.hpp"

namespace kov::render {

namespace {
struct Slot {
    std::unique_ptr<zel::Surface> surface;  // null when failed
    std::string why;                        // why it failed
};
HandleSlots<Slot, TextureId> &table() {
    static HandleSlots<Slot, TextureId> t;
    return t;
}
Slot *find(TextureId id) {
    return table().find(id);
}
}  // namespace

TextureId create_texture(int width, int height, std::string *why) {
    const TextureId id = table().make();
    Slot &s = *find(id);
    s.why.clear();
    auto surface = std::make_unique<zel::Surface>(width, height, BigBuffer::Cap::counted);
    if (!surface->allocation_error().empty()) {
        s.why = surface->allocation_error();
        if (why != nullptr) *why = s.why;
    } else {
        s.surface = std::move(surface);
    }
    return id;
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
    table().release(id);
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
    return table().alive();
}

}  // namespace kov::render
