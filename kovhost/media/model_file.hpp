// A 3-D model file read with the Open Asset Import Library (OBJ, glTF 2.0, PLY, STL and the
// rest it knows) into triangle meshes for the draw list: positions, normals, texture
// coordinates, and each mesh's base colour and base-colour texture (a file beside it, or packed in it).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovhost/render/draw_list.hpp"
#include "kovhost/scene/image_read.hpp"

namespace kov::media {

struct ModelMesh {
    std::vector<render::Vertex> triangles;       // three vertices a triangle, colour white
    std::optional<std::array<float, 4>> colour;  // the material's base colour, when it has one
    std::string texture_file;                    // the base-colour texture, resolved; "" for none
    // A base-colour texture packed inside the file (a .glb's), decoded; or why it could not be.
    std::shared_ptr<scene::RgbaImage> packed_texture;
    std::string packed_texture_error;
};

struct Model {
    std::vector<ModelMesh> meshes;
    std::array<float, 3> min{}, max{};  // the bounds of every vertex, in the file's units
};

// Reads path; false with *why (one line) when it cannot be read or would take more than
// max_bytes (0: no limit) of vertices.
bool read_model(const std::string &path, size_t max_bytes, Model *out, std::string *why);

}  // namespace kov::media
