// PNG files through libpng's simplified interface, which does every format conversion and
// reports errors as text rather than by longjmp.
#include "kovhost/cli/png_io.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kovhost/cli/safe_write.hpp"

namespace kov::cli {
namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool read_png(const std::string &path, RgbaImage *out, std::string *error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    png_byte signature[8] = {};
    size_t got = std::fread(signature, 1, sizeof signature, f.get());
    if (std::ferror(f.get())) {
        *error = std::strerror(errno);
        return false;
    }
    if (got < sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        *error = "not a PNG file";
        return false;
    }
    std::rewind(f.get());

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, f.get())) {
        *error = std::string("unreadable PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide) {
        *error = "the image is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 ", larger than " + std::to_string(kMaxImageSide) + " each way";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        *error = std::string("unreadable PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->pixels = std::move(pixels);
    return true;
}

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
