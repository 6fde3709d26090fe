// Meshes by handle: their vertices, counted against the memory cap, and a version a device copy
// is checked against.
#include "kovhost/render/meshes.hpp"

#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/render/handle_slots.hpp"

namespace kov::render {

namespace {
struct Slot {
    uint64_t version = 0;
    size_t count = 0;
    BigBuffer vertices;  // count Vertex, counted against the cap
    std::string why;     // why it failed; empty while valid
};
HandleSlots<Slot, MeshId> &table() {
    static HandleSlots<Slot, MeshId> t;
    return t;
}
Slot *find(MeshId id) {
    return table().find(id);
}
}  // namespace

MeshId create_mesh() {
    const MeshId id = table().make();
    Slot &s = *find(id);
    s.why.clear();
    s.count = 0;
    ++s.version;  // a device copy of the slot's last mesh is stale
    return id;
}

std::span<Vertex> fill_mesh(MeshId id, size_t count, std::string *why) {
    Slot *s = find(id);
    if (s == nullptr) {
        if (why != nullptr) *why = "no such mesh";
        return {};
    }
    ++s->version;
    const size_t bytes = count * sizeof(Vertex);
    if (bytes == 0) s->vertices.reset();
    if (bytes != 0 && s->vertices.size() != bytes && !s->vertices.allocate(bytes, &s->why)) {
        s->vertices.reset();
        s->count = 0;
        if (why != nullptr) *why = s->why;
        return {};
    }
    s->why.clear();
    s->count = count;
    // Vertex is floats alone, and the buffer comes from calloc or the page pool: aligned for it.
    return {reinterpret_cast<Vertex *>(s->vertices.data()), count};
}

std::span<const Vertex> mesh_vertices(MeshId id) {
    Slot *s = find(id);
    if (s == nullptr || !s->why.empty()) return {};
    return {reinterpret_cast<const Vertex *>(s->vertices.data()), s->count};
}

uint64_t mesh_version(MeshId id) {
    Slot *s = find(id);
    return s != nullptr ? s->version : 0;
}

void destroy_mesh(MeshId id) {
    Slot *s = find(id);
    if (s == nullptr) return;
    s->vertices.reset();
    s->count = 0;
    table().release(id);
    if (mesh_destroyed_hook != nullptr) mesh_destroyed_hook(id.slot);
}

MeshState mesh_state(MeshId id, std::string *why) {
    Slot *s = find(id);
    if (s == nullptr) return MeshState::none;
    if (s->why.empty()) return MeshState::valid;
    if (why != nullptr) *why = s->why;
    return MeshState::failed;
}

void mesh_failed(MeshId id, const std::string &why) {
    if (Slot *s = find(id)) s->why = why;
}

size_t meshes_alive() {
    return table().alive();
}

}  // namespace kov::render
