// Writing PNG files through libpng's simplified interface, which reports errors as text
// rather than by longjmp. Reading is the scene layer's (image_read.cpp).
#include "kovhost/cli/png_io.hpp"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "kovhost/cli/safe_write.hpp"

namespace kov::cli {

bool write_png(const std::string &path, const RgbaImage &img, std::string *error) {
    if (img.width <= 0 || img.height <= 0 ||
        img.pixels.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4) {
        *error = "empty image";
        return false;
    }
    return write_file_safely(
        path,
        [&img](std::FILE *f, std::string *why) {
            png_image image;
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            image.width = static_cast<png_uint_32>(img.width);
            image.height = static_cast<png_uint_32>(img.height);
            image.format = PNG_FORMAT_RGBA;
            bool ok = png_image_write_to_stdio(&image, f, 0, img.pixels.data(), 0, nullptr) != 0;
            if (!ok) *why = std::string("cannot write PNG: ") + image.message;
            png_image_free(&image);
            return ok;
        },
        error);
}

}  // namespace kov::cli
