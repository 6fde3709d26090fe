// Hand-made PNG files for tests.
#include "png_craft.hpp"

#include <zlib.h>

#include <fstream>

namespace kov::cli {

Bytes chunk(const char *type, const Bytes &data) {
    Bytes out;
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
    };
    put32(uint32_t(data.size()));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + 4, uInt(data.size() + 4)));
    put32(crc);
    return out;
}

Bytes ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t color_type) {
    Bytes d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
    d.insert(d.end(), {depth, color_type, 0, 0, 0});
    return chunk("IHDR", d);
}

Bytes deflate(const Bytes &raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK) return {};
    out.resize(size);
    return out;
}

Bytes raw_rows(uint32_t w, uint32_t h) {
    return Bytes(size_t(h) * (size_t(w) * 4 + 1), 0);
}

Bytes png(std::initializer_list<Bytes> chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Bytes &c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes small_png() {
    return png({ihdr(4, 4), chunk("IDAT", deflate(raw_rows(4, 4))), chunk("IEND", {})});
}

void write_bytes(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
}

}  // namespace kov::cli
