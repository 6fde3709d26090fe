// Meshes' device copies on OpenGL: a vertex buffer and its vertex array per mesh slot, filled
// again only when the mesh's version moves, freed when the mesh is destroyed.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kovhost/render/draw_list.hpp"

namespace kov::render::gl {

// Sets the vertex attributes of a buffer of Vertex on the vertex array bound now.
void describe_vertices();

class GlMeshes {
  public:
    GlMeshes();
    ~GlMeshes();
    // Binds the vertex array of the mesh, sending its vertices first when they changed. False
    // when the mesh is not valid or the device refused its buffer (the mesh is then failed).
    bool bind(MeshId id);
    // The device copy of that slot's mesh is given back.
    void forget(uint32_t slot);
    // How many times a mesh's vertices were sent.
    long sent() const { return sent_; }

  private:
    struct Copy {
        uint32_t generation = 0;  // of the mesh it holds; 0: none
        uint64_t version = 0;
        GLuint buffer = 0, vertex_array = 0;
        size_t bytes = 0;  // of the buffer's storage
    };
    std::vector<Copy> copies_;  // by mesh slot
    long sent_ = 0;
};

}  // namespace kov::render::gl
