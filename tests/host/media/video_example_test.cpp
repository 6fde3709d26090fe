// examples/video.kov, on its clip from scripts/make-clip: it prints its reviewed transcript and
// records a movie of the world's frames that reads back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "clips.hpp"
#include "run_support.hpp"

namespace kov::media::testing {
namespace {

using cli::testing::last_run_dir;
using cli::testing::read_file;
using cli::testing::run_script;
using cli::testing::RunResult;

void replace_all(std::string &s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

TEST(VideoExample, PrintsItsTranscriptAndRecordsTheWorld) {
    const std::string clip = clip_dir() + "/example_clip.mkv";
    const std::string make = std::string(KOV_SOURCE_DIR) + "/scripts/make-clip '" + clip + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/video.kov");
    ASSERT_NE(script.find(" clip.mkv "), std::string::npos);
    // The example reads the clip from where it runs; here the clip is made elsewhere.
    replace_all(script, " clip.mkv ", " " + clip + " ");
    RunResult r = run_script(script, "--renderer gl", "video.kov");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string out = r.out;
    replace_all(out, clip, "clip.mkv");
    EXPECT_EQ(out, read_file(std::string(KOV_SOURCE_DIR) + "/tests/host/cli/transcripts/video.txt"));

    // A second at 60 fps, the frame due at its end not included, at the world's size.
    const std::string movie = last_run_dir() + "/video.mkv";
    RunResult check = run_script("new v zel.video\nmute v.1\nsend v read " + movie +
                                 "\nget v framecount\nget v moviedim\n");
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out, "v framecount 60\nv moviedim 320 240\n");
}

}  // namespace
}  // namespace kov::media::testing
