// Reading models with assimp.
#include "kovhost/media/model_file.hpp"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <filesystem>
#include <limits>

#include "kovhost/media/ply_header.hpp"

namespace kov::media {

namespace {

// A packed texture is either an image file's bytes (PNG, JPEG: height 0, width the byte count)
// or raw texels, blue, green, red, alpha.
bool unpack_texture(const aiTexture &t, scene::RgbaImage *out, std::string *why) {
    if (t.mHeight == 0)
        return scene::decode_image({reinterpret_cast<const uint8_t *>(t.pcData), size_t(t.mWidth)}, out, why);
    if (t.mWidth > unsigned(scene::kMaxImageSide) || t.mHeight > unsigned(scene::kMaxImageSide)) {
        *why = "is larger than " + std::to_string(scene::kMaxImageSide) + " pixels a side";
        return false;
    }
    if (!out->allocate(int(t.mWidth), int(t.mHeight), why)) return false;
    for (size_t i = 0; i < size_t(t.mWidth) * t.mHeight; ++i) {
        const aiTexel &x = t.pcData[i];
        uint8_t *p = out->pixels.data() + i * 4;
        p[0] = x.r, p[1] = x.g, p[2] = x.b, p[3] = x.a;
    }
    return true;
}

}  // namespace

bool read_model(const std::string &path, size_t max_bytes, Model *out, std::string *why) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *why = std::filesystem::exists(path, ec) ? "is not a file" : "no such file";
        return false;
    }
    if (std::string bad; !ply_header_ok(path, &bad)) {
        *why = "is no model this host can read (" + bad + ")";
        return false;
    }
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0) {
        *why = std::string("is no model this host can read (") + importer.GetErrorString() + ")";
        return false;
    }
    // A face with no corners passes assimp's own validation, and its triangulation then fails an
    // assertion that ends the process: such a file stops here.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f)
            if (scene->mMeshes[m]->mFaces[f].mNumIndices == 0) {
                *why = "is no model this host can read (a face has no corners)";
                return false;
            }
    // Meshes flattened into the file's space, as triangles with normals, texture coordinates
    // top-left at (0, 0) as the draw list has them.
    scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                         aiProcess_PreTransformVertices | aiProcess_FlipUVs |
                                         aiProcess_SortByPType);
    if (scene == nullptr) {
        *why = std::string("is no model this host can read (") + importer.GetErrorString() + ")";
        return false;
    }
    size_t vertices = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        if (scene->mMeshes[m]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)
            vertices += size_t(scene->mMeshes[m]->mNumFaces) * 3;
    if (vertices == 0) {
        *why = "holds no triangles";
        return false;
    }
    const size_t bytes = vertices * sizeof(render::Vertex);
    if (max_bytes != 0 && bytes > max_bytes) {
        *why = "needs " + std::to_string(bytes >> 20) + " MB for its " + std::to_string(vertices / 3) +
               " triangles, more than --max-memory leaves";
        return false;
    }
    Model model;
    model.min.fill(std::numeric_limits<float>::max());
    model.max.fill(std::numeric_limits<float>::lowest());
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh *mesh = scene->mMeshes[m];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        ModelMesh out_mesh;
        out_mesh.triangles.reserve(size_t(mesh->mNumFaces) * 3);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace &face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned i = face.mIndices[k];
                render::Vertex v;
                const aiVector3D &p = mesh->mVertices[i];
                v.position = {p.x, p.y, p.z};
                if (mesh->HasNormals())
                    v.normal = {mesh->mNormals[i].x, mesh->mNormals[i].y, mesh->mNormals[i].z};
                if (mesh->HasTextureCoords(0))
                    v.uv = {mesh->mTextureCoords[0][i].x, mesh->mTextureCoords[0][i].y, 1};
                for (int a = 0; a < 3; ++a) {
                    model.min[size_t(a)] = std::min(model.min[size_t(a)], v.position[size_t(a)]);
                    model.max[size_t(a)] = std::max(model.max[size_t(a)], v.position[size_t(a)]);
                }
                out_mesh.triangles.push_back(v);
            }
        }
        if (mesh->mMaterialIndex < scene->mNumMaterials) {
            const aiMaterial *mat = scene->mMaterials[mesh->mMaterialIndex];
            aiColor4D c;
            // A file without materials gets assimp's grey default (OBJ) or an unnamed white one
            // (PLY, STL): neither is a colour of the file's, so @color shows instead.
            const aiString name = mat->GetName();
            if ((mat->Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS ||
                 mat->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) &&
                name != aiString(AI_DEFAULT_MATERIAL_NAME) &&
                !(name.length == 0 && c.r == 1 && c.g == 1 && c.b == 1 && c.a == 1))
                out_mesh.colour = std::array<float, 4>{c.r, c.g, c.b, c.a};
            aiString file;
            if (mat->GetTexture(aiTextureType_BASE_COLOR, 0, &file) == AI_SUCCESS ||
                mat->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) {
                if (const aiTexture *packed = scene->GetEmbeddedTexture(file.C_Str())) {
                    out_mesh.packed_texture = std::make_shared<scene::RgbaImage>();
                    if (!unpack_texture(*packed, out_mesh.packed_texture.get(),
                                        &out_mesh.packed_texture_error))
                        out_mesh.packed_texture.reset();
                } else if (file.length > 0 && file.C_Str()[0] != '*') {
                    out_mesh.texture_file = (folder / file.C_Str()).lexically_normal().string();
                }
            }
        }
        model.meshes.push_back(std::move(out_mesh));
    }
    *out = std::move(model);
    return true;
}

}  // namespace kov::media
