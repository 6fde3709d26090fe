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
