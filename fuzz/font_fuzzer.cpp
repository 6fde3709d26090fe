// Feeds the fuzzer's bytes to the text rasteriser as a font file: it must draw a line whose
// ink lies inside its box, or say why.
#include <cstdlib>

#include "fuzz/media_fuzz_file.hpp"
#include "kovhost/media/text_raster.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = kov::fuzz::input_file(".ttf");
    if (!kov::fuzz::write_input(path, data, size)) return 0;
    kov::media::TextImage img;
    std::string why;
    if (!kov::media::render_text("Wörld ﬁ الخط", path, 24, 2048, &img, &why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (img.rgba.size() != size_t(img.width) * size_t(img.height) * 4 || img.ink_right > img.width ||
        img.ink_bottom > img.height || img.ink_left < 0 || img.ink_top < 0)
        std::abort();
    return 0;
}
