// Writing PNG files through libpng's simplified interface, which reports errors as text
// rather than by longjmp.
#include <png.h>

#include <cerrno>
#include <cstring>

#include "kovhost/scene/codec/image_codecs.hpp"

namespace kov::scene::codec {

bool encode_png(std::FILE *f, const RgbaImage &img, std::string *why) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(img.width);
    image.height = static_cast<png_uint_32>(img.height);
    image.format = PNG_FORMAT_RGBA;
    errno = 0;
    bool ok = png_image_write_to_stdio(&image, f, 0, img.pixels.data(), 0, nullptr) != 0;
    // libpng says "Write Error" for any failed write: the system's reason says which (a full
    // disk, a quota).
    const int write_errno = errno;
    if (!ok)
        *why = std::string("cannot write PNG: ") +
               (std::ferror(f) && write_errno != 0 ? std::strerror(write_errno) : image.message);
    png_image_free(&image);
    return ok;
}

}  // namespace kov::scene::codec
