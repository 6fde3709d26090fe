// `record NAME.K FILE.mkv|.mp4|.webm`: the frames sent, encoded on the writer thread with
// times from the host clock; FFV1 in Matroska gives them back exactly. A full disk stops the
// recording in one line and leaves a file that plays up to its last whole frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "clips.hpp"
#include "kovhost/media/video_file.hpp"
#include "run_support.hpp"

namespace kov::media::testing {
namespace {

using cli::testing::last_run_dir;
using cli::testing::run_script;
using cli::testing::RunResult;
using ::testing::HasSubstr;

// The looped test clip played for 120 frames into FILE.
std::string record_script(const std::string &clip, const std::string &file) {
    return "new v zel.video @loop 1\nsend v read " + clip + "\nrecord v.0 " + file +
           "\nsend v start\nrun 11950ms\nrecord off\n";
}

TEST(RecordMovie, OneHundredTwentyFramesInFfv1DecodeBackExactly) {
    ASSERT_FALSE(test_clip().empty());
    RunResult r = run_script(record_script(test_clip(), "out.mkv"), "--stats");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("stats record v.0 frames 120 dropped 0\n"));
    std::string why;
    std::unique_ptr<VideoFile> movie = VideoFile::open(last_run_dir() + "/out.mkv", 0, &why);
    ASSERT_TRUE(movie) << why;
    EXPECT_EQ(movie->info().frames, 120);
    EXPECT_DOUBLE_EQ(movie->info().fps, 10.0);  // the times came from the clock, 100 ms apart
    std::vector<uint8_t> got(size_t(kClipWidth) * kClipHeight * 4);
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(movie->decode(i, got.data(), size_t(kClipWidth) * 4, &why)) << i << ": " << why;
        ASSERT_EQ(got, reference_frame(i % kClipFrames)) << "frame " << i;
    }
}

// The lossy kinds: every frame there, at the size sent.
TEST(RecordMovie, Mp4AndWebmHoldEveryFrame) {
    ASSERT_FALSE(test_clip().empty());
    for (const char *file : {"out.mp4", "out.webm"}) {
        RunResult r = run_script(record_script(test_clip(), file));
        EXPECT_EQ(r.status, 0) << file << ": " << r.err;
        std::string why;
        std::unique_ptr<VideoFile> movie = VideoFile::open(last_run_dir() + "/" + file, 0, &why);
        ASSERT_TRUE(movie) << file << ": " << why;
        EXPECT_EQ(movie->info().frames, 120) << file;
        EXPECT_EQ(movie->info().width, kClipWidth) << file;
    }
}

TEST(RecordMovie, AFullDiskStopsItInOneLineAndTheFilePlaysToItsLastFrame) {
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc=size=320x240:rate=10 -frames:v 20 -c:v ffv1 -pix_fmt bgr0 big.mkv"));
    const std::string disk = clip_dir() + "/small_disk";
    std::filesystem::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (not root?)";
    RunResult r = run_script(record_script(clip_dir() + "/big.mkv", disk + "/full.mkv"));
    std::filesystem::copy_file(disk + "/full.mkv", clip_dir() + "/cut.mkv");
    ::umount(disk.c_str());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> err = r.err_lines();
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_THAT(err[0], HasSubstr("record: cannot write " + disk +
                                  "/full.mkv: no space left on device; recording stopped"));
    std::string why;
    std::unique_ptr<VideoFile> cut = VideoFile::open(clip_dir() + "/cut.mkv", 0, &why);
    ASSERT_TRUE(cut) << why;
    std::unique_ptr<VideoFile> source = VideoFile::open(clip_dir() + "/big.mkv", 0, &why);
    ASSERT_TRUE(source) << why;
    EXPECT_GT(cut->info().frames, 10);  // the frames that fitted, all of them
    EXPECT_LT(cut->info().frames, 120);
    std::vector<uint8_t> got(320 * 240 * 4), want(got.size());
    for (int64_t i = 0; i < cut->info().frames; ++i) {
        ASSERT_TRUE(cut->decode(i, got.data(), 320 * 4, &why)) << i << ": " << why;
        ASSERT_TRUE(source->decode(i % 20, want.data(), 320 * 4, &why));
        ASSERT_EQ(got, want) << "frame " << i;
    }
}

}  // namespace
}  // namespace kov::media::testing
