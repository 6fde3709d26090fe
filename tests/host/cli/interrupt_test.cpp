// SIGINT and SIGTERM end a run in order: boxes freed newest first, the --stats figures so
// far, a summary line, and the exit status 128 + the signal, in virtual and in real time; and
// what the run printed is there to read before the signal comes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "child_process.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Interrupt, ASignalEndsTheRunInOrderWithASummary) {
    struct Case {
        const char *mode;
        int sig;
        int status;
        const char *summary;
    };
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kovhost_interrupt_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Two boxes, so the trace shows the order they are freed in; a clock that would run for
    // ages, so only the signal can end the run.
    std::ofstream(dir / "t.kov") << "new a zel.world\n"
                                    "new b zel.world\n"
                                    "trace on\n"
                                    "send b 1\n"
                                    "echo unused\n"
                                    "run 1000000000s\n"
                                    "echo never\n";
    for (const Case &c : {Case{"", SIGTERM, 143, "kovhost: stopped by SIGTERM at t.kov:6, "},
                          Case{"", SIGINT, 130, "kovhost: stopped by SIGINT at t.kov:6, "},
                          Case{"--realtime", SIGINT, 130, "kovhost: stopped by SIGINT at t.kov:6, "},
                          Case{"--realtime", SIGTERM, 143, "kovhost: stopped by SIGTERM at t.kov:6, "}}) {
        std::vector<std::string> args = {"run", "--stats", "t.kov"};
        if (*c.mode) args.insert(args.begin() + 1, c.mode);
        Child child(args, dir.string());
        // The third frame is surely inside the long run, whenever the first two came.
        for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(child.wait_for_line("b.1: bang")) << c.mode;
        child.signal(c.sig);
        ChildResult r = child.finish();
        SCOPED_TRACE(std::string(c.mode) + " " + strsignal(c.sig));
        EXPECT_EQ(r.killed_by, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(c.summary));
        EXPECT_THAT(r.err, HasSubstr("; 2 boxes freed\n"));
        EXPECT_THAT(r.out, HasSubstr("\nstats b frames "));
        EXPECT_THAT(r.out, Not(HasSubstr("never")));
        size_t b_freed = r.out.find("\n~ b freed\n"), a_freed = r.out.find("\n~ a freed\n");
        ASSERT_NE(b_freed, std::string::npos);
        ASSERT_NE(a_freed, std::string::npos);
        EXPECT_LT(b_freed, a_freed);
        EXPECT_LT(r.out.find("\nstats b frames "), b_freed);
    }
    fs::remove_all(dir);
}

// What a run prints reaches the pipe before kovhost waits: a world that draws one frame and
// then none for ten seconds shows that frame's line while the run goes on.
TEST(Interrupt, ALinePrintedDuringARealTimeRunIsSeenBeforeTheRunEnds) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kovhost_seen_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "t.kov") << "new w zel.world @size 8 8\n"
                                    "set w fps 0.1\n"
                                    "send w 1\n"
                                    "run 1000000s\n";
    Child child({"run", "--realtime", "--renderer", "raster", "t.kov"}, dir.string());
    ASSERT_TRUE(child.wait_for_line("w.1: bang"));
    child.signal(SIGINT);
    EXPECT_EQ(child.finish().status, 130);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kov::cli::testing
