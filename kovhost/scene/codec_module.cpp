// Decoding and encoding images through the codecs module, loaded on the first call; an image
// that cannot be read because the module cannot load says why, as a damaged file would.
#include "kovhost/scene/codec_module.hpp"

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "kovhost/api/modules.hpp"
#include "kovhost/scene/codec/image_codecs.hpp"

namespace kov::scene {
namespace {

const HostModule &module() {
    return host_module("kov_image_codecs.so");
}

const codec::ImageCodecs *codecs(std::string *why) {
    void *entry = module_entry(module(), "kov_image_codecs", why);
    if (entry == nullptr) return nullptr;
    static std::once_flag once;
    static codec::ImageCodecs functions{};
    std::call_once(once, [&] { reinterpret_cast<void (*)(codec::ImageCodecs *)>(entry)(&functions); });
    return &functions;
}

}  // namespace

bool decode_png(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error) {
    const codec::ImageCodecs *c = codecs(error);
    return c != nullptr && c->decode_png(bytes, out, error);
}

bool decode_jpeg(std::span<const uint8_t> bytes, RgbaImage *out, std::string *error) {
    const codec::ImageCodecs *c = codecs(error);
    return c != nullptr && c->decode_jpeg(bytes, out, error);
}

bool encode_png(std::FILE *f, const RgbaImage &image, std::string *why) {
    const codec::ImageCodecs *c = codecs(why);
    return c != nullptr && c->encode_png(f, image, why);
}

}  // namespace kov::scene
