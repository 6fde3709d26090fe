// JPEG files made in the tests from known pixels, through libjpeg's own encoder.
#pragma once

#include <cstdint>
#include <vector>

namespace kov::test {

enum class JpegKind { colour, grey, progressive, cmyk };

// rgba is width × height × 4 bytes (alpha ignored; grey takes the red channel; cmyk writes each
// pixel's inverted ink, as Adobe's files hold it).
std::vector<uint8_t> make_jpeg(const std::vector<uint8_t> &rgba, int width, int height,
                               JpegKind kind = JpegKind::colour, int quality = 95);

}  // namespace kov::test
