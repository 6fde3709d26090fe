// Reading frames of a lossless clip by number: each holds the source's picture exactly,
// in any order of asking (on, back, far).
#include "kovhost/media/video_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "clips.hpp"

namespace kov::media::testing {
namespace {

TEST(VideoFile, FramesInAnyOrderAreTheSourcesPictures) {
    ASSERT_FALSE(test_clip().empty()) << "ffmpeg could not make the clip";
    std::string why;
    std::unique_ptr<VideoFile> v = VideoFile::open(test_clip(), 0, &why);
    ASSERT_TRUE(v) << why;
    EXPECT_EQ(v->info().width, kClipWidth);
    EXPECT_EQ(v->info().height, kClipHeight);
    EXPECT_EQ(v->info().frames, kClipFrames);
    EXPECT_DOUBLE_EQ(v->info().fps, 10.0);
    EXPECT_DOUBLE_EQ(v->info().duration_s, 2.0);
    std::vector<uint8_t> got(size_t(kClipWidth) * kClipHeight * 4);
    // On from the start, back to the start, the last, one in the middle, then on again.
    for (int n : {0, 1, 2, 0, 19, 7, 8, 19, 1}) {
        ASSERT_TRUE(v->decode(n, got.data(), size_t(kClipWidth) * 4, &why)) << n << ": " << why;
        EXPECT_EQ(got, reference_frame(n)) << "frame " << n;
    }
    EXPECT_FALSE(v->decode(20, got.data(), size_t(kClipWidth) * 4, &why));
    EXPECT_FALSE(v->decode(-1, got.data(), size_t(kClipWidth) * 4, &why));
}

// Each file refused, with the reason the user reads.
TEST(VideoFile, RefusesWhatIsNoPlayableVideoSayingWhy) {
    ASSERT_FALSE(test_clip().empty());
    const std::string dir = clip_dir() + "/";
    std::ofstream(dir + "text.mp4") << "these are words, not a film\n";
    {
        std::ifstream in(test_clip(), std::ios::binary);
        std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir + "cut.mkv", std::ios::binary) << whole.substr(0, whole.size() / 2);
        std::ofstream(dir + "headless.mkv", std::ios::binary) << whole.substr(0, 300);
    }
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=duration=0.2 sound.wav"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=640x480:rate=10 -frames:v 2 -c:v ffv1 big.mkv"));
    struct Case {
        std::string file;
        size_t max_frame_bytes;
        std::string says;
    } cases[] = {
        {dir + "missing.mkv", 0, "no such file"},
        {dir, 0, "is not a file"},
        {dir + "text.mp4", 0, "is no video file"},
        {dir + "cut.mkv", 0, "is truncated: it holds "},
        {dir + "headless.mkv", 0, "ends before its header does: truncated"},
        {dir + "sound.wav", 0, "has no video stream"},
        {dir + "big.mkv", 1 << 20, "640x480, 1 MB a frame, more than --max-memory leaves"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_FALSE(VideoFile::open(c.file, c.max_frame_bytes, &why)) << c.file;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.file << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
    std::string why;
    EXPECT_TRUE(VideoFile::open(dir + "big.mkv", 2 << 20, &why)) << why;
}

}  // namespace
}  // namespace kov::media::testing
