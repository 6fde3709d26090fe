// The command line every kovhost command shares: help and --version at every level, both
// spellings of an option's value, and usage errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CommandLine, HelpAtEveryLevelGoesToStandardOutputAndExitsZero) {
    struct Case {
        const char *args;
        const char *usage;
    };
    for (const Case &c : {Case{"--help", "Usage: kovhost [OPTIONS] SUBCOMMAND"},
                          Case{"-h", "Usage: kovhost [OPTIONS] SUBCOMMAND"},
                          Case{"run --help", "Usage: kovhost run [OPTIONS] SCRIPT|-"},
                          Case{"run -h", "Usage: kovhost run [OPTIONS] SCRIPT|-"},
                          Case{"run --trace --help t.kov", "Usage: kovhost run [OPTIONS] SCRIPT|-"},
                          Case{"ref --help", "Usage: kovhost ref [OPTIONS] CLASS|PLUGIN_FILE"},
                          Case{"ref -h", "Usage: kovhost ref [OPTIONS] CLASS|PLUGIN_FILE"},
                          Case{"validate --help", "Usage: kovhost validate [OPTIONS] CLASS|PLUGIN_FILE"},
                          Case{"validate -h", "Usage: kovhost validate [OPTIONS] CLASS|PLUGIN_FILE"}}) {
        RunResult r = run_kovhost(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_THAT(r.out, HasSubstr(c.usage)) << c.args;
        EXPECT_EQ(r.err, "") << c.args;
    }
    // Each command's help lists its options.
    for (const char *option : {"--realtime", "--strict", "--stats [=FILE.svg]", "--trace", "--renderer"})
        EXPECT_THAT(run_kovhost("run --help").out, HasSubstr(option));
    EXPECT_THAT(run_kovhost("ref --help").out, HasSubstr("--json"));
    EXPECT_THAT(run_kovhost("--help").out, HasSubstr("--version"));
}

TEST(CommandLine, VersionIsTheProjectsVersionFile) {
    std::string version = read_file(KOV_SOURCE_DIR "/VERSION");
    ASSERT_FALSE(version.empty());
    RunResult r = run_kovhost("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "kovhost " + version);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, AnOptionsValueMayFollowAnEqualsSignOrABlank) {
    RunResult r = run_kovhost("ref --path=/nowhere/a --path /nowhere/b no_such_class");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("no plug-in for the class no_such_class (looked in /nowhere/a /nowhere/b"));
}

TEST(CommandLine, UsageErrorsExitTwoWithTheProblemOnStandardError) {
    struct Case {
        const char *args;
        const char *message;
    };
    for (const Case &c :
         {Case{"", "kovhost: no command given"}, Case{"bogus", "kovhost: unknown command bogus"},
          Case{"--bogus", "kovhost: unknown option --bogus"},
          Case{"ref", "kovhost ref: CLASS|PLUGIN_FILE is required"},
          Case{"ref --json=maybe zel.world", "kovhost ref: "},
          Case{"ref --frob zel.world", "kovhost ref: The following argument was not expected: --frob"},
          Case{"ref a b", "kovhost ref: The following argument was not expected: b"},
          Case{"validate --seed abc zel.world",
               "kovhost validate: --seed: a whole number from 0 to 18446744073709551615, not abc"},
          Case{"validate --seed 18446744073709551616 zel.world",
               "kovhost validate: --seed: a whole number"}}) {
        RunResult r = run_kovhost(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_THAT(r.err, StartsWith(c.message)) << c.args;
        EXPECT_THAT(r.err, HasSubstr("--help' for the usage.")) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

}  // namespace
}  // namespace kov::cli::testing
