// Meshes as renderer resources, by handle: a drawable fills one when its shape changes and names
// it in each frame's items, so a frame neither copies nor re-sends the vertices. Each is valid or
// failed with the reason; its vertices count against --max-memory, and a renderer keeps its
// device copy beside them, made again only when the mesh's version moves.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kovhost/render/draw_list.hpp"

namespace kov::render {

enum class MeshState { none, valid, failed };

// A mesh of no vertices, valid.
MeshId create_mesh();
// Room for count vertices (three per triangle), for the caller to fill now; what the mesh held
// is gone. Empty, with the mesh failed and why in *why, when the memory cannot be had.
std::span<Vertex> fill_mesh(MeshId id, size_t count, std::string *why = nullptr);
// The vertices (empty unless valid), and a number that moves with every fill_mesh.
std::span<const Vertex> mesh_vertices(MeshId id);
uint64_t mesh_version(MeshId id);
// Frees it (and, through the hook, any device copy): the handle is from now on of no mesh.
void destroy_mesh(MeshId id);
MeshState mesh_state(MeshId id, std::string *why = nullptr);
// For renderers: the device could not make its copy. It stays failed, why kept for the
// drawable to report, until it is filled again.
void mesh_failed(MeshId id, const std::string &why);
// Meshes alive now, for tests that look for leaks.
size_t meshes_alive();

// Called with the slot of each mesh destroyed, so a renderer frees its device copy at once.
inline void (*mesh_destroyed_hook)(uint32_t slot) = nullptr;

}  // namespace kov::render
