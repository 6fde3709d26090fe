// Short clips made with Debian's ffmpeg for the media tests, and the pictures they must hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::media::testing {

// A folder of the test process's own, made once and removed at exit.
const std::string &clip_dir();

// Runs ffmpeg with args (quiet, overwriting) in clip_dir(); false when it fails.
bool ffmpeg(const std::string &args);

// The lossless test clip: `testsrc` at 64x48 and 10 fps, 20 frames, FFV1 in Matroska, made
// once; and frame n of the same source written directly to a PNG, the pattern it must hold.
const std::string &test_clip();
constexpr int kClipWidth = 64, kClipHeight = 48, kClipFrames = 20;
std::vector<uint8_t> reference_frame(int n);

// The RGBA pixels of a PNG file (empty when it cannot be read).
std::vector<uint8_t> png_pixels(const std::string &file);

}  // namespace kov::media::testing
