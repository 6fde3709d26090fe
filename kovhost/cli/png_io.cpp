// Writing PNG files safely (a failed write leaves no file); the encoding is the codecs
// module's, reading the scene layer's (image_read.cpp).
#include "kovhost/cli/png_io.hpp"

#include <cstdio>

#include "kovhost/cli/safe_write.hpp"
#include "kovhost/scene/codec_module.hpp"

namespace kov::cli {

bool fill_png(std::FILE *f, const RgbaImage &img, std::string *why) {
    return scene::encode_png(f, img, why);
}

bool write_png(const std::string &path, const RgbaImage &img, std::string *error) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4) {
        *error = "empty image";
        return false;
    }
    return write_file_safely(
        path, [&img](std::FILE *f, std::string *why) { return fill_png(f, img, why); }, error);
}

}  // namespace kov::cli
