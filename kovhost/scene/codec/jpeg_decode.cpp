// Decoding JPEG files through libjpeg-turbo's libjpeg interface, which reports errors by
// calling back; the callback jumps back here, so no C++ object lives between the jump and its
// target. Every warning (damaged data, a file cut short) refuses the file rather than showing
// the grey libjpeg would fill in. Rows arrive one at a time and the image grows as they do,
// and the decoder's own memory and its number of scans are bounded, so a small file claiming
// a huge image cannot make it ask for gigabytes or spin for minutes.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// After the headers it expects its includer to have brought in (size_t, FILE).
#include <jerror.h>
#include <jpeglib.h>

#include "kovhost/scene/codec/image_codecs.hpp"

namespace kov::scene::codec {
namespace {

// Sixteen times what the leanest blocks a file can hold (two bits each) would cover.
constexpr double kPixelsPerByte = 4096;
// A progressive file may hold any number of scans; real ones have tens.
constexpr int kMaxScans = 500;
// What the decoder may hold besides the image: a progressive file's coefficients for the whole
// image (2 bytes a sample: 3 bytes a pixel in the usual subsampled colour, 6 in full colour).
constexpr long kDecoderMemory = long(512) << 20;

struct Errors {
    jpeg_error_mgr mgr;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr info) {
    Errors *e = reinterpret_cast<Errors *>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings (level -1) are damage in the data: the file is refused. Trace messages are not.
void message(j_common_ptr info, int level) {
    if (level < 0) fail(info);
}

void count_scans(j_common_ptr info) {
    auto *d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxScans) {
        Errors *e = reinterpret_cast<Errors *>(info->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
        std::longjmp(e->jump, 1);
    }
}

// CMYK as Adobe writes it (inverted: 255 is no ink) to RGB.
void cmyk_row_to_rgba(uint8_t *row, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        uint8_t *p = row + x * 4;
        const unsigned k = p[3];
        p[0] = uint8_t(p[0] * k / 255), p[1] = uint8_t(p[1] * k / 255), p[2] = uint8_t(p[2] * k / 255);
        p[3] = 255;
    }
}

// Everything here is plain data or set before the jump can come back to it: nothing with a
// destructor is left behind by it.
bool decode(std::span<const uint8_t> bytes, BigBuffer &pixels, int *width, int *height, std::string *error) {
    jpeg_decompress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = fail;
    errors.mgr.emit_message = message;
    errors.message[0] = 0;
    if (setjmp(errors.jump)) {
        // libjpeg's words for running past its memory bound are about a backing store.
        if (errors.mgr.msg_code == JERR_NO_BACKING_STORE)
            std::snprintf(errors.message, sizeof errors.message,
                          "a progressive image of %ux%u needs more than %ld MB to decode", info.image_width,
                          info.image_height, kDecoderMemory >> 20);
        jpeg_destroy_decompress(&info);
        *error = std::string("unreadable JPEG: ") + errors.message;
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kDecoderMemory;
    errors.progress.progress_monitor = count_scans;
    info.progress = &errors.progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width > unsigned(kMaxImageSide) || info.image_height > unsigned(kMaxImageSide)) {
        std::snprintf(errors.message, sizeof errors.message, "the image is %ux%u, larger than %d each way",
                      info.image_width, info.image_height, kMaxImageSide);
        jpeg_destroy_decompress(&info);
        *error = errors.message;
        return false;
    }
    // Every 8 × 8 block of a real file takes a few bits at the least; a file far too small for
    // the image it claims would have libjpeg make up the rest, for seconds, without a warning.
    if (double(info.image_width) * info.image_height > double(bytes.size()) * kPixelsPerByte) {
        std::snprintf(errors.message, sizeof errors.message,
                      "unreadable JPEG: %u bytes can't hold a %ux%u image", unsigned(bytes.size()),
                      info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        *error = errors.message;
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t w = info.output_width, h = info.output_height, stride = w * 4;
    while (info.output_scanline < info.output_height) {
        const size_t y = info.output_scanline;
        const size_t need = (y + 1) * stride;
        if (need > pixels.size() &&
            !pixels.grow(std::min(h * stride, std::max(need, pixels.size() * 2)), error)) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        JSAMPROW row = pixels.data() + y * stride;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk) cmyk_row_to_rgba(row, w);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    *width = int(w);
    *height = int(h);
    return true;
}

}  // namespace

bool decode_jpeg(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error) {
    BigBuffer pixels;
    int width = 0, height = 0;
    if (!decode(bytes, pixels, &width, &height, error)) return false;
    out->width = width;
    out->height = height;
    out->pixels = std::move(pixels);
    return true;
}

}  // namespace kov::scene::codec
