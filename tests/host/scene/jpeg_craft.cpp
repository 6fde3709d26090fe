// Encodes JPEG files in memory for the tests; libjpeg's errors end the test process, which is
// what a broken fixture should do.
#include "jpeg_craft.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

// After what it expects its includer to have brought in (size_t, FILE).
#include <jpeglib.h>

namespace kov::test {

std::vector<uint8_t> make_jpeg(const std::vector<uint8_t> &rgba, int width, int height, JpegKind kind,
                               int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = unsigned(width);
    info.image_height = unsigned(height);
    const int channels = kind == JpegKind::grey ? 1 : kind == JpegKind::cmyk ? 4 : 3;
    info.input_components = channels;
    info.in_color_space = kind == JpegKind::grey   ? JCS_GRAYSCALE
                          : kind == JpegKind::cmyk ? JCS_CMYK
                                                   : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind == JpegKind::progressive) jpeg_simple_progression(&info);
    if (kind == JpegKind::cmyk) info.write_Adobe_marker = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * channels);
    for (int y = 0; y < height; ++y) {
        const uint8_t *src = &rgba[size_t(y) * width * 4];
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = src + x * 4;
            if (kind == JpegKind::grey) {
                row[x] = p[0];
            } else if (kind == JpegKind::cmyk) {
                // No black ink; cyan, magenta and yellow inverted: 255 is none.
                row[x * 4 + 0] = p[0], row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[2], row[x * 4 + 3] = 255;
            } else {
                row[x * 3 + 0] = p[0], row[x * 3 + 1] = p[1], row[x * 3 + 2] = p[2];
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

}  // namespace kov::test
