// The progress line of a long virtual-time run: redrawn in place on a terminal's standard
// error and erased at the end; nothing at all when standard error is not a terminal.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

const char *kScript = "new w zel.world\nset w enable 1\nrun 20s\n";

TEST(Progress, OnATerminalOneLineIsRedrawnThenErased) {
    const std::string script = ::testing::TempDir() + "/progress.kov";
    std::ofstream(script) << kScript;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);  // only standard error on the terminal
        execl(KOV_TEST_KOVHOST, "kovhost", "run", script.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            seen.append(buf, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has gone
        }
    }
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    EXPECT_THAT(seen, HasSubstr("\rkovhost: 20.0 s of 20.0 s virtual, 1200 frames, ")) << seen;
    EXPECT_THAT(seen, EndsWith("\r\033[K")) << seen;
    EXPECT_EQ(seen.find('\n'), std::string::npos) << "the line is redrawn in place: " << seen;
}

TEST(Progress, NothingWhenStandardErrorIsPiped) {
    RunResult r = run_script(kScript);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace kov::cli::testing
