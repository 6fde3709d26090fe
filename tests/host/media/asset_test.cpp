// zel.gl.asset: OBJ, glTF 2.0 (with a base-colour texture beside it or packed in a .glb), PLY and STL models
// drawn where their transform puts them on both renderers, their bounds, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "clips.hpp"
#include "run_support.hpp"

namespace kov::media::testing {
namespace {

using cli::testing::last_run_dir;
using cli::testing::run_script;
using cli::testing::RunResult;

const char *kCubeObj =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// A square of two triangles in z = 0, its texture coordinates across a 2 × 2 red PNG; the
// buffer is positions, texture coordinates and indices, base64 in the file.
const char *kQuadGltf =
    R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
    R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],)"
    R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],"textures":[{"source":0}],)"
    R"("images":[{"uri":"red.png"}],"buffers":[{"byteLength":92,"uri":"data:application/octet-stream;base64,)"
    R"(AACAvwAAgL8AAAAAAACAPwAAgL8AAAAAAACAPwAAgD8AAAAAAACAvwAAgD8AAAAAAAAAAAAAgD8AAIA/AACAPwAAgD8AAAAAAAAAAAAAAAAAAAEAAgAAAAIAAwA="}],)"
    R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},)"
    R"({"buffer":0,"byteOffset":80,"byteLength":12}],"accessors":[{"bufferView":0,"componentType":5126,"count":4,)"
    R"("type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},{"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},)"
    R"({"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
const char *kSquarePly =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
    "-1 -1 0\n1 -1 0\n1 1 0\n-1 1 0\n3 0 1 2\n3 0 2 3\n";
const char *kSquareStl =
    "solid s\nfacet normal 0 0 1\nouter loop\nvertex -1 -1 0\nvertex 1 -1 0\nvertex 1 1 0\n"
    "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex -1 -1 0\nvertex 1 1 0\n"
    "vertex -1 1 0\nendloop\nendfacet\nendsolid s\n";

// The same square as a binary glTF, its texture the PNG packed into the file's own buffer.
std::string quad_glb(const std::string &png) {
    auto u32 = [](std::string &s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xff);
    };
    std::string bin;
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, uvs[] = {0, 1, 1, 1, 1, 0, 0, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    bin.append(reinterpret_cast<const char *>(positions), sizeof positions);
    bin.append(reinterpret_cast<const char *>(uvs), sizeof uvs);
    bin.append(reinterpret_cast<const char *>(indices), sizeof indices);
    bin += png;
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"indices":2,"material":0}]}],)"
        R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],"textures":[{"source":0}],)"
        R"("images":[{"bufferView":3,"mimeType":"image/png"}],"buffers":[{"byteLength":)" +
        std::to_string(bin.size()) +
        R"(}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":32},)"
        R"({"buffer":0,"byteOffset":80,"byteLength":12},{"buffer":0,"byteOffset":92,"byteLength":)" +
        std::to_string(png.size()) +
        R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":4,)"
        R"("type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},{"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},)"
        R"({"bufferView":2,"componentType":5123,"count":6,"type":"SCALAR"}]})";
    while (json.size() % 4 != 0) json += ' ';
    while (bin.size() % 4 != 0) bin += '\0';
    std::string glb = "glTF";
    u32(glb, 2);
    u32(glb, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    u32(glb, uint32_t(json.size()));
    glb += "JSON" + json;
    u32(glb, uint32_t(bin.size()));
    glb += std::string("BIN\0", 4) + bin;
    return glb;
}

std::vector<uint8_t> pixel(const std::vector<uint8_t> &px, int x, int y) {
    size_t i = (size_t(y) * 64 + size_t(x)) * 4;
    return px.size() < i + 4 ? std::vector<uint8_t>{}
                             : std::vector<uint8_t>(px.begin() + long(i), px.begin() + long(i) + 4);
}

TEST(Asset, EachFormatDrawsWhereItsTransformPutsIt) {
    const std::string d = clip_dir() + "/";
    std::ofstream(d + "cube.obj") << kCubeObj;
    std::ofstream(d + "quad.gltf") << kQuadGltf;
    std::ofstream(d + "square.ply") << kSquarePly;
    std::ofstream(d + "square.stl") << kSquareStl;
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=red:s=2x2,format=rgba -frames:v 1 red.png"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=lime:s=2x2,format=rgba -frames:v 1 green.png"));
    std::ofstream(d + "quad.glb", std::ios::binary) << quad_glb(cli::testing::read_file(d + "green.png"));
    struct Case {
        std::string file, bounds;
        std::vector<uint8_t> colour;  // at the model's centre
    } cases[] = {
        {"cube.obj", "-1.0 -1.0 -1.0 1.0 1.0 1.0", {255, 128, 0, 255}},  // no material: @color
        {"quad.gltf", "-1.0 -1.0 0.0 1.0 1.0 0.0", {255, 0, 0, 255}},    // its texture
        {"quad.glb", "-1.0 -1.0 0.0 1.0 1.0 0.0", {0, 128, 0, 255}},     // its packed green, tinted by @color
        {"square.ply", "-1.0 -1.0 0.0 1.0 1.0 0.0", {255, 128, 0, 255}},
        {"square.stl", "-1.0 -1.0 0.0 1.0 1.0 0.0", {255, 128, 0, 255}},
    };
    for (const Case &c : cases)
        for (const char *renderer : {"gl", "raster"}) {
            // A quarter of its size, half a unit right of the centre: 12 pixels right on 48 high.
            RunResult r = run_script(
                "new w zel.world @size 64 48 @name scn\nset w output_matrix 1\n"
                "set w matrix_mode_async 0\nset w erase_color 0.0 0.0 0.0 1.0\n"
                "new a zel.gl.asset scn @color 1.0 0.5 0.0 1.0 @scale 0.25 0.25 0.25 "
                "@position 0.5 0.0 0.0\nsend a read " +
                    d + c.file + "\nget a bounds\nsend w bang\nsend w bang\nsave w.0 a.png\n",
                std::string("--renderer ") + renderer);
            EXPECT_EQ(r.status, 0) << c.file << " " << renderer << ": " << r.err;
            EXPECT_THAT(r.out, ::testing::HasSubstr("a bounds " + c.bounds + "\n")) << c.file;
            std::vector<uint8_t> px = png_pixels(last_run_dir() + "/a.png");
            EXPECT_EQ(pixel(px, 44, 24), c.colour) << c.file << " " << renderer;
            EXPECT_EQ(pixel(px, 20, 24), (std::vector<uint8_t>{0, 0, 0, 255})) << c.file << " " << renderer;
            EXPECT_EQ(pixel(px, 44, 10), (std::vector<uint8_t>{0, 0, 0, 255})) << c.file << " " << renderer;
        }
}

TEST(Asset, RefusesWhatItCannotReadInOneLine) {
    const std::string d = clip_dir() + "/";
    std::ofstream(d + "cube.obj") << kCubeObj;
    std::ofstream(d + "words.obj") << "these are words\n";
    // A PLY header line that is no PLY keyword: assimp's reader would loop for ever on it.
    std::ofstream(d + "hostile.ply") << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                        "property float y\nproperty float z\nelement face 1\n"
                                        "propert@y list uchar int v0 1 0\n3 0 1 2\n";
    std::ofstream(d + "plyply.ply") << "plyply\nformat ascii 1.0\nelement vertex 3\n";
    // Faces of no corners, which assimp's triangulation would end the process on.
    std::ofstream(d + "cornerless.ply") << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                           "property float y\nproperty float z\nelement face 3\n"
                                           "property list uchar int vertex_indices\nend_header\n"
                                           "5 0 0\n1 0 0\n0 1 0\nmd5version3 0 1 2\n";
    std::string big;  // 40,000 triangles, 6 MB of vertices
    for (int i = 0; i < 40000; ++i) big += "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n";
    std::ofstream(d + "big.obj") << big;
    RunResult r = run_script("new a zel.gl.asset\nsend a read " + d + "missing.obj\nsend a read " + d +
                                 "words.obj\nsend a read " + d + "big.obj\nsend a read " + d +
                                 "hostile.ply\nsend a read " + d + "plyply.ply\nsend a read " + d +
                                 "cornerless.ply\nsend a read " + d + "cube.obj\n",
                             "--max-memory 4M");
    std::vector<std::string> err = r.err_lines();
    std::erase_if(err, [](const std::string &l) { return l.starts_with("kovhost: "); });
    ASSERT_EQ(err.size(), 6u) << r.err;
    EXPECT_THAT(err[0], ::testing::HasSubstr("a: cannot read " + d + "missing.obj: no such file"));
    EXPECT_THAT(err[1], ::testing::HasSubstr("a: cannot read " + d + "words.obj: "));
    EXPECT_THAT(err[2], ::testing::HasSubstr("a: cannot read " + d +
                                             "big.obj: needs 5 MB for its 40000 triangles, "
                                             "more than --max-memory leaves"));
    EXPECT_THAT(err[3], ::testing::HasSubstr("a: cannot read " + d +
                                             "hostile.ply: is no model this host can read (the PLY header's "
                                             "line 8 is not one a PLY header has)"));
    EXPECT_THAT(err[4],
                ::testing::HasSubstr("plyply.ply: is no model this host can read (the PLY header's first "
                                     "line is not ply alone)"));
    EXPECT_THAT(err[5], ::testing::HasSubstr("cornerless.ply: is no model this host can read (a face has no "
                                             "corners)"));
}

}  // namespace
}  // namespace kov::media::testing
