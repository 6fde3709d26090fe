// A plug-in that crashes: kovhost run says which class and method at which script line before it
// dies of the signal, and validate makes the crash that check's failure and goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

const std::string kFixtures = KOV_FIXTURE_PLUGIN_DIR;

TEST(Crash, ARunNamesTheClassMethodAndScriptLineThenDiesOfTheSignal) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kovhost_crash_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "t.kov") << "new x segfault\n"
                                    "send x bang\n"
                                    "echo never\n";
    Child child({"run", "--path", kFixtures, "t.kov"}, dir.string());
    ChildResult r = child.finish();
    EXPECT_EQ(r.killed_by, SIGSEGV);
    EXPECT_EQ(r.err, "t.kov:2: kovhost: SIGSEGV in segfault's method bang\n");
    EXPECT_EQ(r.out.find("never"), std::string::npos);
    fs::remove_all(dir);
}

TEST(Crash, ValidateFailsTheCheckThatCrashedAndSkipsWhatNeedsABox) {
    Child child({"validate", "--seed", "11", kFixtures + "/segfault.so"},
                std::filesystem::temp_directory_path().string());
    ChildResult r = child.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("segfault pass registration"));
    EXPECT_THAT(r.out,
                HasSubstr("segfault fail create-free [crash]: SIGSEGV in segfault's method bang (seed 11)"));
    for (const char *check : {"messages", "attributes", "foreign-thread", "allocation"})
        EXPECT_THAT(r.out, HasSubstr(std::string("segfault skip ") + check + ": create-free crashed"))
            << check;
}

}  // namespace
}  // namespace kov::cli::testing
