// zel.video in kovhost run, in virtual time: the frame asked for, playback at the file's rate
// with each loop mode and rate, and the refusals, each one console line.
#include "kovhost/media/video_player.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "clips.hpp"
#include "run_support.hpp"

namespace kov::media::testing {
namespace {

using cli::testing::last_run_dir;
using cli::testing::run_script;
using cli::testing::RunResult;
using ::testing::HasSubstr;

// Which frame of the clip each PNG is (-1 for none of them).
int frame_of(const std::string &png) {
    std::vector<uint8_t> px = png_pixels(png);
    for (int n = 0; n < kClipFrames; ++n)
        if (px == reference_frame(n)) return n;
    return -1;
}

std::vector<int> frames_recorded(const std::string &dir) {
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::vector<int> frames;
    for (const std::string &f : files) frames.push_back(frame_of(f));
    return frames;
}

TEST(VideoPlayer, ShowsTheFrameAskedForByNumberOrTime) {
    ASSERT_FALSE(test_clip().empty());
    RunResult r = run_script(
        "new v zel.video\n"
        "send v read " +
        test_clip() +
        "\n"
        "get v framecount\nget v fps\nget v duration\nget v moviedim\n"
        "send v frame 0\nsave v.0 f0.png\n"
        "send v frame 1\nsave v.0 f1.png\n"
        "send v frame 19\nsave v.0 f19.png\n"
        "send v time 1.05\nsave v.0 t105.png\n"
        "send v time 0.999\nsave v.0 t0999.png\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("v framecount 20\nv fps 10.0\nv duration 2.0\nv moviedim 64 48\n"));
    const std::string d = last_run_dir() + "/";
    EXPECT_EQ(frame_of(d + "f0.png"), 0);
    EXPECT_EQ(frame_of(d + "f1.png"), 1);
    EXPECT_EQ(frame_of(d + "f19.png"), 19);
    EXPECT_EQ(frame_of(d + "t105.png"), 10);  // frame n shows from n / fps on
    EXPECT_EQ(frame_of(d + "t0999.png"), 9);
}

// With @output_texture 1 each frame leaves as the same texture, whose pixels are that frame's;
// a world shows it as it shows any texture.
TEST(VideoPlayer, SendsFramesAsOneTextureWithOutputTexture) {
    ASSERT_FALSE(test_clip().empty());
    RunResult r = run_script("new v zel.video " + test_clip() +
                             " @output_texture 1\n"
                             "send v frame 0\nsave v.0 f0.png\nsend v frame 1\nsave v.0 f1.png\n"
                             "send v frame 19\nsave v.0 f19.png\n"
                             "new w zel.world @size 64 48 @output_matrix 1 @matrix_mode_async 0\n"
                             "connect v 0 w\nsend v frame 5\nsend w bang\nsave w.0 w5.png\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string d = last_run_dir() + "/";
    EXPECT_EQ(frame_of(d + "f0.png"), 0);
    EXPECT_EQ(frame_of(d + "f1.png"), 1);
    EXPECT_EQ(frame_of(d + "f19.png"), 19);
    EXPECT_EQ(frame_of(d + "w5.png"), 5);
    std::vector<std::string> sent;
    for (const std::string &line : r.out_lines())
        if (line.starts_with("v.0: ")) sent.push_back(line);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_THAT(sent[0], ::testing::StartsWith("v.0: zel_gl_texture "));
    EXPECT_THAT(sent, ::testing::Each(sent[0]));
}

// Each case shows frame `from`, starts, lets `run` pass and stops: every frame sent meanwhile
// is recorded, the first being `from` shown by start. A run of 500ms holds the ticks at 0 to
// 400 ms (the 10 fps clip's clock), not the one due at its end.
TEST(VideoPlayer, PlaysFrameExactlyInEachLoopModeAndRate) {
    ASSERT_FALSE(test_clip().empty());
    struct Case {
        const char *loop, *rate;
        int from;
        const char *run;
        std::vector<int> frames;
    } cases[] = {
        {"1", "1.0", 17, "500ms", {17, 17, 18, 19, 0, 1}},
        {"2", "1.0", 17, "500ms", {17, 17, 18, 19, 18, 17}},
        {"0", "1.0", 17, "500ms", {17, 17, 18, 19}},  // then stops, saying end
        {"1", "-1.0", 2, "500ms", {2, 2, 1, 0, 19, 18}},
        {"0", "2.0", 0, "250ms", {0, 0, 1, 2, 3, 4}},  // frames change twice as often
        {"0", "0.5", 4, "450ms", {4, 4, 5, 6}},
        {"0", "0.0", 4, "450ms", {4, 4}},  // a rate of 0 holds the frame
    };
    std::string script = "new v zel.video\nsend v read " + test_clip() + "\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        script += std::string("set v loop ") + c.loop + "\nset v rate " + c.rate + "\n";
        script += "record v.0 case" + std::to_string(i) + "\nsend v frame " + std::to_string(c.from) +
                  "\nsend v start\nrun " + c.run + "\nsend v stop\nrecord off\necho case " +
                  std::to_string(i) + "\n";
    }
    RunResult r = run_script(script);
    EXPECT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(frames_recorded(last_run_dir() + "/case" + std::to_string(i)), cases[i].frames)
            << "case " << i;
    // Only the case played without looping to its end says so, once.
    std::vector<std::string> out = r.out_lines();
    EXPECT_EQ(std::count(out.begin(), out.end(), "v.1: end"), 1) << r.out;
    auto end = std::find(out.begin(), out.end(), "v.1: end");
    EXPECT_EQ(std::find(end, out.end(), "case 2") - end > 0, std::find(out.begin(), end, "case 2") == end);
}

TEST(VideoPlayer, AutostartPlaysOnceRead) {
    ASSERT_FALSE(test_clip().empty());
    RunResult r = run_script(
        "new v zel.video @autostart 1 @loop 1\nrecord v.0 out\n"
        "send v read " +
        test_clip() + "\nrun 200ms\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Ticks at 0 and 100 ms: the one due at 200 ms would be the next run's.
    EXPECT_EQ(frames_recorded(last_run_dir() + "/out"), (std::vector<int>{0, 1}));
}

// Each line wrong in its own way: one console line naming the box, the rest unchanged (the
// clip read first still plays).
TEST(VideoPlayer, RefusesEachWrongRequestInOneLine) {
    ASSERT_FALSE(test_clip().empty());
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=640x480:rate=10 -frames:v 2 -c:v ffv1 big.mkv"));
    std::ofstream(clip_dir() + "/words.mp4") << "not a film\n";
    const std::string d = clip_dir() + "/";
    struct Case {
        std::string line, says;
    } cases[] = {
        {"send v frame 3", "v: frame: no file has been read"},
        {"send v read " + test_clip(), ""},
        {"send v read " + d + "missing.mkv", "v: cannot read " + d + "missing.mkv: no such file"},
        {"send v read " + d + "words.mp4", "v: cannot read " + d + "words.mp4: is no video file"},
        {"send v read " + d + "big.mkv", "v: cannot read " + d + "big.mkv: is 640x480"},
        {"send v frame 20", "v: frame 20 is not in the file, which holds frames 0 to 19"},
        {"send v time 2.5", "v: time 2.500000 s is past the end of the file"},
        {"set v loop 3", "v: loop is 0 (off), 1 (on) or 2 (palindrome), not 3"},
        {"set v framecount 3", "v: framecount is read from the file and cannot be set"},
        {"send v frame 5", ""},
        {"save v.0 still.png", ""},
    };
    std::string script = "new v zel.video\n";
    for (const Case &c : cases) script += c.line + "\n";
    RunResult r = run_script(script, "--max-memory 1M");
    // A refused set is also a failed script line, which kovhost says on a line of its own.
    std::vector<std::string> err = r.err_lines();
    std::erase_if(err, [](const std::string &l) { return l.starts_with("kovhost: "); });
    size_t expected_lines = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].says.empty()) continue;
        ++expected_lines;
        std::string prefix = "t.kov:" + std::to_string(i + 2) + ": " + cases[i].says;
        EXPECT_TRUE(
            std::any_of(err.begin(), err.end(), [&](const std::string &l) { return l.starts_with(prefix); }))
            << prefix << "\n"
            << r.err;
    }
    EXPECT_EQ(err.size(), expected_lines) << r.err;
    EXPECT_THAT(r.out, HasSubstr("v.1: read " + d + "missing.mkv 0\n"));
    EXPECT_EQ(frame_of(last_run_dir() + "/still.png"), 5);
}

// In real time a thread decodes ahead: what is sent is the clip in playing order, a frame
// not ready in time skipped, never one out of order or half written.
TEST(VideoPlayer, RealtimePlaysInOrderFromTheDecodingThread) {
    ASSERT_FALSE(test_clip().empty());
    RunResult r = run_script("new v zel.video @loop 1\nsend v read " + test_clip() +
                                 "\nrecord v.0 out\nsend v start\nrun 2200ms\nsend v stop\nrecord off\n",
                             "--realtime");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> frames = frames_recorded(last_run_dir() + "/out");
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], 0);
    int wrapped = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_GE(frames[i], 0) << "frame " << i << " is none of the clip's";
        if (frames[i] <= frames[i - 1]) ++wrapped;
    }
    EXPECT_LE(wrapped, 1);  // 2.2 s of a 2 s clip loops once
}

// What the decoding thread is asked for: the frames the next ticks show, so that played fast
// (a tick spanning several frames) they are ready when due.
TEST(VideoPlayer, DecodesAheadTheFramesTheNextTicksShow) {
    const struct {
        int64_t from, steps, per_tick;
        int dir;
        Loop loop;
        std::vector<int64_t> frames;  // of a film of 20
    } cases[] = {
        {0, 0, 1, 1, Loop::off, {1, 2, 3, 4}},
        {0, 0, 4, 1, Loop::off, {4, 8, 12, 16}},  // a tick every 4 frames
        {0, 10, 5, 1, Loop::on, {15, 0, 5, 10}},  // round again
        {19, 0, 3, -1, Loop::off, {16, 13, 10, 7}},
        {0, 14, 2, 1, Loop::off, {16, 18, 19}},  // stops at the end
        {0, 14, 2, 1, Loop::palindrome, {16, 18, 18, 16}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frames_ahead(c.from, c.steps, c.per_tick, 4, c.dir, 20, c.loop), c.frames)
            << c.from << " +" << c.steps << " by " << c.per_tick;
}

// Played far faster than it decodes (1280x720 H.264 at 40 times its rate: 2,400 pictures a
// second), frames are not ready when due: each is dropped and counted, the next one due shown
// instead, never waited for. The counts are what --stats reports.
TEST(VideoPlayer, RealtimeDropsAndCountsTheFramesNotDecodedInTime) {
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=60 -frames:v 120 -c:v libx264 -preset "
               "ultrafast -pix_fmt yuv420p slow.mp4"));
    RunResult r = run_script("new v zel.video @loop 1 @rate 40.0\nsend v read " + clip_dir() +
                                 "/slow.mp4\nsend v start\nrun 500ms\nsend v stop\n",
                             "--realtime --stats");
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long ticks = 0, dropped = 0;
    size_t sent = 0;
    bool found = false;
    for (const std::string &line : r.out_lines()) {
        if (line.starts_with("v.0: zel_matrix ")) ++sent;
        found |= std::sscanf(line.c_str(), "stats v frames %llu dropped %llu", &ticks, &dropped) == 2;
    }
    ASSERT_TRUE(found) << r.out;
    ASSERT_GT(ticks, 10u) << r.out;
    EXPECT_GE(sent, 1u);  // start's own frame, decoded there and then
    EXPECT_GT(dropped * 2, ticks) << r.out;
}

}  // namespace
}  // namespace kov::media::testing
