// Feeds the fuzzer's bytes to every image decoder (PNG, JPEG) and to the reader that picks one
// by the first bytes. Each must answer a whole image or a reason, and give back what it held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/scene/image_read.hpp"

namespace {

using Decoder = bool (*)(std::span<const uint8_t>, kov::scene::RgbaImage *, std::string *);

void check(const char *name, Decoder decode, std::span<const uint8_t> bytes) {
    std::string error;
    {
        kov::scene::RgbaImage img;
        if (decode(bytes, &img, &error)) {
            const bool whole = img.width > 0 && img.height > 0 && img.width <= kov::scene::kMaxImageSide &&
                               img.height <= kov::scene::kMaxImageSide &&
                               img.pixels.size() == size_t(img.width) * size_t(img.height) * 4;
            if (!whole) {
                std::fprintf(stderr, "image_fuzzer: %s answered a %dx%d image of %zu bytes\n", name,
                             img.width, img.height, img.pixels.size());
                std::abort();
            }
        } else if (error.empty() || img.width != 0 || !img.pixels.empty()) {
            std::fprintf(stderr, "image_fuzzer: %s refused without a reason or left pixels behind\n", name);
            std::abort();
        }
    }
    if (kov::memory_held() != 0) {
        std::fprintf(stderr, "image_fuzzer: %s kept %zu bytes after the image was gone\n", name,
                     kov::memory_held());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A small file may claim a huge image; the cap keeps the sanitizer's allocator from being
    // the one that says no.
    kov::set_memory_cap(size_t(256) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    check("decode_png", kov::scene::decode_png, bytes);
    check("decode_jpeg", kov::scene::decode_jpeg, bytes);
    check("decode_image", kov::scene::decode_image, bytes);
    return 0;
}
