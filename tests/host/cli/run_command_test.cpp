// kovhost run as a user meets it: command-line usage, error lines and the exit status,
// printing formats, standard input, the trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(RunCommand, UsageErrorsExitTwo) {
    struct Case {
        const char *options;
        const char *message;
    };
    for (const Case &c :
         {Case{"--bogus t.kov", "kovhost run: The following argument was not expected: --bogus"},
          Case{"--path", "kovhost run: --path: 1 required DIR missing"},
          Case{"a.kov b.kov", "kovhost run: The following argument was not expected: b.kov"},
          Case{"--trace=maybe t.kov", "kovhost run: "},
          Case{"--max-memory 12X t.kov", "kovhost run: --max-memory: a size such as 512M or 2G, not 12X"},
          Case{"--max-memory=0 t.kov", "kovhost run: --max-memory: a size such as 512M or 2G, not 0"},
          Case{"--max-memory 99999999999T t.kov", "not 99999999999T"},
          Case{"missing.kov", "cannot open missing.kov: No such file or directory"},
          Case{".", "cannot open .: it is a folder"}, Case{"", "kovhost run: SCRIPT|- is required"},
          Case{"--renderer", "kovhost run: --renderer: 1 required gl|raster missing"},
          Case{"--renderer=vulkan t.kov", "kovhost run: --renderer: vulkan not in {gl,raster}"},
          Case{"--virtual --realtime t.kov", "excludes"}}) {
        RunResult r = run_script("", c.options, "t.kov", Input::none);
        EXPECT_EQ(r.status, 2) << c.options;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.options;
        EXPECT_EQ(r.out, "") << c.options;
    }
}

// With no EGL driver to be found no OpenGL context can be made: the run stops before its
// first line and says how to go on, rather than drawing with something else unasked.
TEST(RunCommand, WithoutAnOpenGLContextTheRunFailsAndNamesTheRaster) {
    ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
    RunResult gl = run_script("echo drawn\n");
    RunResult raster = run_script("echo drawn\n", "--renderer raster");
    ::unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    EXPECT_EQ(gl.status, 1);
    EXPECT_EQ(gl.out, "");
    EXPECT_THAT(gl.err, HasSubstr("cannot start the OpenGL renderer"));
    EXPECT_THAT(gl.err, HasSubstr("--renderer raster"));
    EXPECT_EQ(raster.status, 0) << raster.err;
    EXPECT_EQ(raster.out, "drawn\n");
}

TEST(RunCommand, BadLinesAreReportedWithTheirNumberAndTheScriptGoesOn) {
    RunResult r = run_script(
        "echo first\n"
        "frobnicate x\n"
        "# a comment line\n"
        "\n"
        "echo \"never closed\n"
        "send nobody bang\n"
        "run 10\n"
        "get\n"
        "echo last\n",
        "", "bad.kov");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out_lines(), ElementsAre("first", "last"));
    EXPECT_THAT(
        r.err_lines(),
        ElementsAre("kovhost: bad.kov:2: unknown command frobnicate",
                    "kovhost: bad.kov:5: unterminated quote", "kovhost: bad.kov:6: no box named nobody",
                    "kovhost: bad.kov:7: bad duration \"10\": expected a number and ms or s "
                    "(250ms, 1.5s)",
                    "kovhost: bad.kov:8: usage: get NAME ATTR"));
}

TEST(RunCommand, EchoPrintsWordsInTheHostsFormats) {
    RunResult r = run_script(
        "echo 60.0 0.2 1e30 -0.0 7 -12 +3 1.5e-7\n"
        "echo plain \"two words\" \"\" \"a#b\" \"say \\\"hi\\\"\" \"back\\\\slash\" \"60\"\n"
        "echo\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(),
                ElementsAre("60.0 0.2 1e+30 -0.0 7 -12 3 1.5e-07",
                            R"(plain "two words" "" "a#b" "say \"hi\"" "back\\slash" 60)", ""));
}

TEST(RunCommand, AByteOrderMarkAtTheStartIsSkippedAndNowhereElse) {
    RunResult r = run_script(
        "\xEF\xBB\xBF"
        "echo first\n\xEF\xBB\xBF"
        "echo second\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "first\n");
    EXPECT_EQ(r.err,
              "kovhost: t.kov:2: unknown command \xEF\xBB\xBF"
              "echo\n");
}

TEST(RunCommand, ReadsTheScriptFromStandardInput) {
    RunResult r = run_script("echo from stdin\nnonsense\n", "", "t.kov", Input::stdin_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "from stdin\n");
    EXPECT_EQ(r.err, "kovhost: stdin:2: unknown command nonsense\n");
}

}  // namespace
}  // namespace kov::cli::testing
