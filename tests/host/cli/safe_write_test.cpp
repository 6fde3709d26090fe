// Safe writes: only the target ever changes, whatever already lies at the target or beside it.
#include "kovhost/cli/safe_write.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "kovhost/cli/interrupt.hpp"

namespace kov::cli {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry of a folder: its kind, and what it holds or points at.
std::map<std::string, std::string> listing(const fs::path &dir) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        std::string what;
        if (e.is_symlink())
            what = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            what = "file " + contents(e.path());
        else if (e.is_directory())
            what = "folder";
        else if (e.is_fifo())
            what = "fifo";
        else if (e.is_socket())
            what = "socket";
        else
            what = "other";
        out[e.path().filename().string()] = what;
    }
    return out;
}

bool write_text(const fs::path &path, const std::string &text, std::string *error) {
    return write_file_safely(
        path.string(), [&](std::FILE *f, std::string *) { return std::fputs(text.c_str(), f) >= 0; }, error);
}

void make_socket(const fs::path &path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
}

class SafeWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kovhost_safe_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Neighbours that must never change: a file, a name like an old temporary, a link.
        std::ofstream(dir_ / "notes.txt") << "notes";
        std::ofstream(dir_ / "out.png.partial") << "mine";
        fs::create_symlink("notes.txt", dir_ / "notes-link");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(SafeWrite, OnlyTheTargetChangesAndWhatIsNotAFileIsRefused) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;  // what lies at the target beforehand
        const char *refusal;                         // null: the write succeeds
        const char *after;                           // the target's listing afterwards
        fs::perms mode = fs::perms::unknown;         // the target's afterwards, when said
    };
    const Case cases[] = {
        {"nothing", [](const fs::path &) {}, nullptr, "file new"},
        {"a file", [](const fs::path &p) { std::ofstream(p) << "old"; }, nullptr, "file new"},
        // Replaced, it keeps the permissions it had: a private file does not become readable.
        {"a file only its owner reads",
         [](const fs::path &p) {
             std::ofstream(p) << "old";
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
         },
         nullptr, "file new", fs::perms::owner_read | fs::perms::owner_write},
        {"a link to a neighbour", [](const fs::path &p) { fs::create_symlink("notes.txt", p); }, nullptr,
         "file new"},
        {"a dangling link", [](const fs::path &p) { fs::create_symlink("nowhere/x", p); }, nullptr,
         "file new"},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); }, "it is a folder", "folder"},
        {"a FIFO", [](const fs::path &p) { ::mkfifo(p.c_str(), 0644); }, "it is a FIFO, not a regular file",
         "fifo"},
        {"a socket", make_socket, "it is a socket, not a regular file", "socket"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::path target = dir_ / "out.png";
        fs::remove_all(target);
        c.make(target);
        auto before = listing(dir_);
        std::string error;
        bool ok = write_text(target, "new", &error);
        auto after = listing(dir_);
        EXPECT_EQ(ok, c.refusal == nullptr) << error;
        if (c.refusal) {
            EXPECT_EQ(error, c.refusal);
        }
        EXPECT_EQ(after["out.png"], c.after);
        if (c.mode != fs::perms::unknown) {
            EXPECT_EQ(fs::symlink_status(target).permissions(), c.mode);
        }
        before.erase("out.png");
        after.erase("out.png");
        EXPECT_EQ(after, before);  // nothing else made, changed or left behind
    }
}

TEST_F(SafeWrite, AFailureLeavesTheOldFileAndNoTemporary) {
    std::ofstream(dir_ / "out.png") << "old";
    auto before = listing(dir_);
    std::string error;
    EXPECT_FALSE(write_file_safely((dir_ / "out.png").string(),
                                   [](std::FILE *f, std::string *why) {
                                       std::fputs("half", f);
                                       *why = "gave up";
                                       return false;
                                   },
                                   &error));
    EXPECT_EQ(error, "gave up");
    EXPECT_EQ(listing(dir_), before);

    EXPECT_FALSE(write_text(dir_ / "no" / "such" / "out.png", "new", &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(write_text(dir_.string() + "/", "new", &error));
    EXPECT_EQ(error, "it is a folder");
    EXPECT_EQ(listing(dir_), before);
}

// Ctrl-C twice while a file is written: the second ends the process at once, as it would
// without kovhost, and takes the temporary with it. In a child, which the signal ends.
TEST_F(SafeWrite, ASecondInterruptWhileWritingLeavesNoTemporary) {
    auto before = listing(dir_);
    const fs::path target = dir_ / "out.png";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InterruptScope interrupts;
        std::string error;
        write_file_safely(
            target.string(),
            [](std::FILE *f, std::string *) {
                std::fputs("half", f);
                ::raise(SIGINT);  // the first asks the run to stop; the write goes on
                ::raise(SIGINT);
                return true;
            },
            &error);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(listing(dir_), before);
}

}  // namespace
}  // namespace kov::cli
