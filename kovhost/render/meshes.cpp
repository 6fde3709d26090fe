// The table of meshes: slots reused under a new generation, so a stale handle finds nothing.
#include "kovhost/render/meshes.hpp"

#include <vector>

#include "kovhost/mem/memory_cap.hpp"

namespace kov::render {

namespace {
struct Slot {
    uint32_t generation = 1;  // of the mesh in it now, or of the next one when free
    bool live = false;
    uint64_t version = 0;
    size_t count = 0;
    BigBuffer vertices;  // count Vertex, counted against the cap
    std::string why;     // why it failed; empty while valid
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
Slot *find(MeshId id) {
    Table &t = table();
    if (!id || id.slot >= t.slots.size()) return nullptr;
    Slot &s = t.slots[id.slot];
    return s.live && s.generation == id.generation ? &s : nullptr;
}
}  // namespace

MeshId create_mesh() {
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
    s.count = 0;
    ++s.version;
    ++t.alive;
    return {index, s.generation};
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
    s->live = false;
    if (++s->generation == 0) s->generation = 1;  // 0 is no mesh
    Table &t = table();
    t.free.push_back(id.slot);
    --t.alive;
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
    return table().alive;
}

}  // namespace kov::render
