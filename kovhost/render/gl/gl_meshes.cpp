// Meshes' vertex buffers on the device, by mesh slot.
#include "kovhost/render/gl/gl_meshes.hpp"

#include <cstddef>

#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/render/gl/gl_context.hpp"
#include "kovhost/render/meshes.hpp"

namespace kov::render::gl {

namespace {
GlMeshes *live = nullptr;  // the one the destroy hook tells
}

void describe_vertices() {
    const GLsizei stride = sizeof(Vertex);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (void *)offsetof(Vertex, position));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, (void *)offsetof(Vertex, uv));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, (void *)offsetof(Vertex, colour));
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, (void *)offsetof(Vertex, normal));
    for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
}

GlMeshes::GlMeshes() {
    live = this;
    mesh_destroyed_hook = [](uint32_t slot) {
        if (live != nullptr) live->forget(slot);
    };
}

GlMeshes::~GlMeshes() {
    if (live == this) live = nullptr, mesh_destroyed_hook = nullptr;
    for (uint32_t slot = 0; slot < copies_.size(); ++slot) forget(slot);
}

bool GlMeshes::bind(MeshId id) {
    if (id.slot >= copies_.size()) copies_.resize(id.slot + 1);
    Copy &c = copies_[id.slot];
    const uint64_t version = mesh_version(id);
    if (c.generation == id.generation && c.version == version && c.vertex_array != 0) {
        glBindVertexArray(c.vertex_array);
        return true;
    }
    std::span<const Vertex> vertices = mesh_vertices(id);
    if (vertices.empty()) return false;
    if (c.vertex_array == 0) {
        glGenVertexArrays(1, &c.vertex_array);
        glGenBuffers(1, &c.buffer);
        glBindVertexArray(c.vertex_array);
        glBindBuffer(GL_ARRAY_BUFFER, c.buffer);
        describe_vertices();
    }
    glBindVertexArray(c.vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, c.buffer);
    forget_errors();  // what was flagged before is not this buffer's
    if (vertices.size_bytes() != c.bytes) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size_bytes()), vertices.data(), GL_STATIC_DRAW);
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices.size_bytes()), vertices.data());
    }
    ++sent_;
    if (storage_refused()) {
        mesh_failed(id, "the device refused its vertex buffer of " + describe_bytes(vertices.size_bytes()));
        forget(id.slot);
        return false;
    }
    c.bytes = vertices.size_bytes();
    c.generation = id.generation;
    c.version = version;
    return true;
}

void GlMeshes::forget(uint32_t slot) {
    if (slot >= copies_.size() || copies_[slot].vertex_array == 0) return;
    Copy &c = copies_[slot];
    make_current();
    glDeleteVertexArrays(1, &c.vertex_array);
    glDeleteBuffers(1, &c.buffer);
    c = Copy{};
}

}  // namespace kov::render::gl
