// Decoding PNG files through libspng, which handles every bit depth, colour type, palette,
// transparency chunk and interlace, and checks every chunk's checksum. Rows are decoded one
// at a time and the image grows as they arrive, so a file that claims a large image but holds
// little is refused before memory for the claimed size is asked for.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "kovhost/scene/codec/image_codecs.hpp"

namespace kov::scene::codec {
namespace {

struct CtxFree {
    void operator()(spng_ctx *c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// Text, profiles and other ancillary chunks are not needed for the pixels; these limits keep
// one that inflates to a great size (a decompression bomb) from being unpacked.
constexpr size_t kChunkLimit = size_t(16) << 20;
constexpr size_t kChunkCacheLimit = size_t(64) << 20;

// Where each Adam7 pass's pixels start in a row, and how far apart they are. A file that is
// not interlaced is one pass that covers every pixel.
constexpr uint32_t kPassXStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kPassXStep[7] = {8, 8, 4, 4, 2, 2, 1};

std::string reason(int err) {
    switch (err) {
        case SPNG_IO_EOF:
        case SPNG_EOF:
        case SPNG_EIDAT_TOO_SHORT:
            return "unreadable PNG: the file ends early";
        case SPNG_ECHUNK_CRC:
            return "unreadable PNG: a chunk's checksum is wrong";
        case SPNG_ECHUNK_LIMITS:
            return "unreadable PNG: a chunk unpacks to more than " + std::to_string(kChunkLimit >> 20) +
                   " MB";
        case SPNG_EMEM:
            return "out of memory";
        default:
            return std::string("unreadable PNG: ") + spng_strerror(err);
    }
}

// 16-bit samples to 8 with rounding: the 8-bit value nearest v * 255 / 65535.
uint8_t to_8_bits(uint16_t v) {
    return static_cast<uint8_t>((uint32_t(v) * 255u + 32767u) / 65535u);
}

}  // namespace

bool decode_png(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) {
        *error = "out of memory";
        return false;
    }
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);

    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) {
        *error = reason(err);
        return false;
    }
    if (ihdr.width > uint32_t(kMaxImageSide) || ihdr.height > uint32_t(kMaxImageSide)) {
        *error = "the image is " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
                 ", larger than " + std::to_string(kMaxImageSide) + " each way";
        return false;
    }
    // 16-bit samples are decoded as they are and rounded here; libspng would truncate them.
    const bool wide = ihdr.bit_depth == 16;
    // Palette indices are looked up here: libspng gives an index past the palette black, where
    // such a file is damaged and says so.
    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    spng_plte plte{};
    spng_trns trns{};
    if (indexed) {
        if (int err = spng_get_plte(ctx.get(), &plte)) {
            *error = reason(err);
            return false;
        }
        if (spng_get_trns(ctx.get(), &trns) != 0) trns.n_type3_entries = 0;
    }
    const int fmt = indexed ? SPNG_FMT_PNG : wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const int flags = indexed ? SPNG_DECODE_PROGRESSIVE : SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE;
    if (int err = spng_decode_image(ctx.get(), nullptr, 0, fmt, flags)) {
        *error = reason(err);
        return false;
    }

    const size_t width = ihdr.width, height = ihdr.height;
    const size_t stride = width * 4;
    // The image grows as rows arrive, by doubling, never past its whole size.
    BigBuffer pixels;
    BigBuffer row(BigBuffer::Cap::outside);
    if (!row.allocate(width * (wide ? 8 : 4), error)) return false;
    const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    int err = 0;
    do {
        spng_row_info info{};
        if ((err = spng_get_row_info(ctx.get(), &info))) break;
        // Samples narrower than a byte are or-ed into place: what an earlier row left must go.
        if (indexed && ihdr.bit_depth < 8) std::memset(row.data(), 0, row.size());
        err = spng_decode_row(ctx.get(), row.data(), row.size());
        if (err && err != SPNG_EOI) break;
        size_t need = (size_t(info.row_num) + 1) * stride;
        if (need > pixels.size() &&
            !pixels.grow(std::min(height * stride, std::max(need, pixels.size() * 2)), error))
            return false;
        uint8_t *dst = &pixels[size_t(info.row_num) * stride];
        int pass = interlaced ? info.pass : 6;
        for (size_t x = kPassXStart[pass]; x < width; x += kPassXStep[pass]) {
            if (indexed) {
                const unsigned depth = ihdr.bit_depth;
                const size_t bit = x * depth;
                const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
                if (index >= plte.n_entries) {
                    *error = "unreadable PNG: a pixel's colour index is " + std::to_string(index) +
                             ", past the palette of " + std::to_string(plte.n_entries);
                    return false;
                }
                const spng_plte_entry &e = plte.entries[index];
                const uint8_t alpha = index < trns.n_type3_entries ? trns.type3_alpha[index] : 255;
                const uint8_t px[4] = {e.red, e.green, e.blue, alpha};
                std::memcpy(dst + x * 4, px, 4);
            } else if (wide) {
                const uint8_t *s = &row[x * 8];
                for (int c = 0; c < 4; ++c) {
                    uint16_t v;
                    std::memcpy(&v, s + 2 * c, 2);  // host order
                    dst[x * 4 + c] = to_8_bits(v);
                }
            } else {
                std::memcpy(dst + x * 4, &row[x * 4], 4);
            }
        }
    } while (err == 0);
    if (err != SPNG_EOI) {
        *error = reason(err);
        return false;
    }
    // What follows the pixels up to the end chunk must be whole too.
    if (int end = spng_decode_chunks(ctx.get()); end && end != SPNG_EOI) {
        *error = reason(end);
        return false;
    }
    out->width = int(width);
    out->height = int(height);
    out->pixels = std::move(pixels);
    return true;
}

}  // namespace kov::scene::codec
