// The image codecs module's entry: the functions libkov reaches it by.
#include "kovhost/scene/codec/image_codecs.hpp"

extern "C" __attribute__((visibility("default"))) void kov_image_codecs(kov::scene::codec::ImageCodecs *out) {
    *out = {kov::scene::codec::decode_png, kov::scene::codec::decode_jpeg, kov::scene::codec::encode_png};
}
