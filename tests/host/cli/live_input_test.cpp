// A real-time run reading its script from standard input keeps drawing while it waits for the
// next line, and still runs a last line that has no newline.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::EndsWith;

TEST(LiveInput, FramesComeWhileTheNextLineIsAwaited) {
    Child child({"run", "--realtime", "--renderer", "raster", "-"},
                std::filesystem::temp_directory_path().string(), 0, true);
    child.send("new w zel.world @size 64 48\nset w fps 60\nsend w 1\n");
    // Nothing more is sent until three frames have come.
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(child.wait_for_line("w.1: bang"));
    child.send("echo typed\n");
    ASSERT_TRUE(child.wait_for_line("typed"));
    child.send("send w 0\necho last");
    child.close_input();
    ChildResult r = child.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, EndsWith("\nlast\n"));
}

}  // namespace
}  // namespace kov::cli::testing
