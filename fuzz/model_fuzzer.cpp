// Feeds the fuzzer's bytes to the model reader as a file of each ending it tries first: it
// must answer a model whose bounds hold every vertex, or a reason.
#include <cstdlib>

#include "fuzz/media_fuzz_file.hpp"
#include "kovhost/media/model_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const char *ending : {".obj", ".gltf", ".ply", ".stl"}) {
        const std::string path = kov::fuzz::input_file("") + ending;
        if (!kov::fuzz::write_input(path, data, size)) return 0;
        kov::media::Model model;
        std::string why;
        if (!kov::media::read_model(path, size_t(64) << 20, &model, &why)) {
            if (why.empty()) std::abort();
            continue;
        }
        for (const kov::media::ModelMesh &mesh : model.meshes)
            for (const kov::render::Vertex &v : mesh.triangles)
                for (int a = 0; a < 3; ++a)
                    if (!(v.position[size_t(a)] >= model.min[size_t(a)] &&
                          v.position[size_t(a)] <= model.max[size_t(a)]))
                        std::abort();
    }
    return 0;
}
