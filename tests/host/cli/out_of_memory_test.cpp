// Running out of memory is an error line from the object that wanted the memory, and the run
// goes on: under a low address-space limit, and under --max-memory. The exit status is 1 for
// the script line that failed, never an abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "child_process.hpp"
#include "kovhost/sched/sanitizers.hpp"

namespace kov::cli::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OutOfMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kovhost_oom_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    ChildResult run(const std::string &script, std::vector<std::string> args, rlim_t address_space = 0) {
        std::ofstream(dir_ / "t.kov") << script;
        args.insert(args.begin(), "run");
        args.push_back("t.kov");
        Child child(args, dir_.string(), address_space);
        return child.finish();
    }

    fs::path dir_;
};

// A window and the world's output matrix made 16384 x 16384 (a gigabyte each), then a matrix
// as large, under a 1.5 GB address space. A sanitizer's shadow memory needs far more than
// that, so this runs in plain builds; the --max-memory case below runs everywhere.
TEST_F(OutOfMemory, UnderALowAddressSpaceLimitEachObjectReportsAndTheRunGoesOn) {
#ifdef KOV_SANITIZED
    GTEST_SKIP() << "a sanitizer cannot run under a 1.5 GB address-space limit";
#endif
    ChildResult r =
        run("new w zel.world @size 320 240\n"
            "set w output_matrix 1\n"
            "set w size 16384 16384\n"
            "send w bang\n"
            "send w bang\n"
            "echo after\n"
            "matrix m 16384 16384 checker\n"
            "echo end\n",
            {"--renderer", "raster"}, rlim_t(1536) << 20);
    EXPECT_EQ(r.killed_by, 0) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("zel_window#1: no room for 16384x16384 buffers: out of memory: 1024 MB asked for"));
    EXPECT_THAT(r.err, HasSubstr("zel_matrix#2: no room for its cells: out of memory: 1024 MB asked for"));
    EXPECT_THAT(r.err, HasSubstr("kovhost: t.kov:7: no room for matrix m: out of memory: 1024 MB asked for"));
    EXPECT_THAT(r.out, HasSubstr("after\nend\n"));
}

// Forty worlds of 4096 x 4096 under a 1 GB address space: the ones there is no room for say so
// in a line each, and the run ends with exit status 1 (it did not do all it was asked), never
// in an abort. Two thousand of 512 x 512 run out in the small allocations around making and
// freeing a box instead (the host's own books: names, lines, live objects), which must not
// throw out of a destructor or past the script's line either.
TEST_F(OutOfMemory, ManyLargeWorldsUnderALimitAreErrorLinesAndExitOne) {
#ifdef KOV_SANITIZED
    GTEST_SKIP() << "a sanitizer cannot run under a 1 GB address-space limit";
#endif
    struct Case {
        int worlds;
        int size;
        const char *line;
    };
    const Case cases[] = {
        {40, 4096, ": no room for 4096x4096 buffers: out of memory: 64 MB asked for"},
        {2000, 512, "out of memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.worlds);
        std::string script;
        for (int i = 1; i <= c.worlds; ++i) {
            const std::string w = "w" + std::to_string(i);
            script += "new " + w + " zel.world @size " + std::to_string(c.size) + " " +
                      std::to_string(c.size) + "\nsend " + w + " bang\n";
        }
        ChildResult r = run(script + "echo end\n", {"--renderer", "raster"}, rlim_t(1024) << 20);
        EXPECT_EQ(r.killed_by, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.line));
        EXPECT_THAT(r.out, HasSubstr("end\n"));
    }
}

// A cap with exactly the room the image needs leaves none to spare, and needs none: the matrix
// takes the image's cells without making a one-cell matrix first.
TEST_F(OutOfMemory, AnImageExactlyTheSizeOfTheCapLoadsWithoutALine) {
    ChildResult made = run("matrix a 256 256 checker\nsave a exact.png\n", {});
    ASSERT_EQ(made.status, 0) << made.err;
    // What else the run holds under the cap, from the refusal of a cap of the image alone.
    ChildResult tight = run("loadimage b exact.png\n", {"--max-memory", "262144"});
    const size_t at = tight.err.find(" bytes held by others");
    ASSERT_NE(at, std::string::npos) << tight.err;
    const size_t others = std::stoul(tight.err.substr(tight.err.rfind(' ', at - 1) + 1));
    ChildResult r =
        run("loadimage b exact.png\necho end\n", {"--max-memory", std::to_string(262144 + others)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("end\n"));
}

// A world whose frame has no room under the cap keeps the texture it had (1 x 1): what is
// drawn there is not the frame, so no matrix is named for it and save has nothing to write.
TEST_F(OutOfMemory, AFrameWithNoRoomIsNeitherPassedOnNorSaved) {
    ChildResult r =
        run("new w zel.world @size 640 480\n"
            "set w output_matrix 1\n"
            "send w bang\n"
            "send w bang\n"
            "save w.0 frame.png\n",
            {"--renderer", "raster", "--max-memory", "400K"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("no room for 640x480x1 pixels: over the memory cap"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("zel_matrix")));
    EXPECT_THAT(r.err, HasSubstr("kovhost: t.kov:5: no zel_matrix or zel_gl_texture has left w.0 yet"));
    EXPECT_FALSE(fs::exists(dir_ / "frame.png"));
}

TEST_F(OutOfMemory, MaxMemoryRefusesWhatWouldPassTheCap) {
    // 64 MB for the first matrix and 300 KB for the world's read-back fit under 65 MB; a
    // second large matrix, and an image that grows past the cap as it is read, do not.
    // Saving needs no room under the cap: its copy is held only while it is written.
    ChildResult r =
        run("matrix a 4096 4096 checker\n"
            "new w zel.world @size 320 240\n"
            "set w output_matrix 1\n"
            "send w bang\n"
            "send w bang\n"
            "matrix b 1024 1024 checker\n"
            "save a big.png\n"
            "loadimage c big.png\n"
            "echo end\n",
            {"--max-memory", "65M"});
    EXPECT_EQ(r.killed_by, 0) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("w.0: zel_matrix "));
    EXPECT_THAT(r.err,
                HasSubstr("kovhost: t.kov:6: no room for matrix b: over the memory cap (--max-memory 65 MB): "
                          "4096 KB asked for, 64 MB held by others\n"));
    EXPECT_THAT(r.err,
                HasSubstr("kovhost: t.kov:8: cannot read big.png: over the memory cap (--max-memory 65 MB)"));
    EXPECT_TRUE(fs::exists(dir_ / "big.png"));
    EXPECT_THAT(r.out, HasSubstr("end\n"));
}

}  // namespace
}  // namespace kov::cli::testing
