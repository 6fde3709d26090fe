// A live session on a screen of the test's own (Xvfb with openbox): frames go on being drawn
// while no line comes, closing the window ends `run until-closed`, and real XTest keys and
// pointer moves (xdotool) reach kov.keys and kov.pointer. The test waits on what kovhost prints
// and on the screen, never on a fixed sleep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "child_process.hpp"
#include "tests/host/display/screenshot.hpp"
#include "tests/host/display/x_session.hpp"

namespace kov::patching::testing {
namespace {

using cli::testing::Child;
using cli::testing::ChildResult;
using display::testing::Rgb;
using display::testing::Screenshot;
using display::testing::take_screenshot;
using display::testing::xdotool;
using display::testing::XSession;
using namespace std::chrono_literals;

constexpr auto kPatience = 20s;

std::string temp_folder() {
    char folder[] = "/tmp/kov_patching_XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    return folder;
}

// A world whose erase colour a ticker and an LFO sweep, so every frame differs from the last
// few without any line typed: its red goes 0 to 1 and back once a second.
std::string sweeping_world(const std::string &name) {
    return "new w zel.world " + name +
           " @rect 100 100 420 340 @enable 1\n"
           "new t kov.ticker @interval 20\n"
           "new l kov.lfo @rate 1 @shape triangle @amplitude 0.5 @offset 0.5\n"
           "new m kov.message \"erase_color $1 0 1 1\"\n"
           "connect t 0 l\nconnect l 0 m\nconnect m 0 w\n"
           "send t start\n";
}

// The colour at the middle of the window once it shows (its blue is the erase colour's).
bool middle_of_window(const Screenshot &s, Rgb *c) {
    // The window is where the erase colour is, whatever its red: look for any pixel of blue 255.
    int left = s.width, top = s.height, right = -1, bottom = -1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            Rgb p = s.at(x, y);
            if (p.b == 255 && p.g == 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (right < 0) return false;
    *c = s.at((left + right) / 2, (top + bottom) / 2);
    return true;
}

class LiveSession : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        ::setenv("LSAN_OPTIONS", "suppressions=" KOV_SOURCE_DIR "/tests/lsan.supp", 0);
        x_ = new XSession(800, 600);
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(x_->ok()) << x_->error(); }
    static XSession *x_;
};
XSession *LiveSession::x_ = nullptr;

// First: after a window closed with Alt+F4 the window manager was seen to send the next
// window's keys nowhere for a while.
TEST_F(LiveSession, RealKeysAndPointerMovesReachTheInputBoxes) {
    Child c({"run", "--display", "--realtime", "-"}, temp_folder(), 0, true);
    c.send(
        // The window's title is the world's name; the patch knows the window by its drawto.
        "new w zel.world kovinput @drawto inputs @rect 100 100 420 340 @enable 1\n"
        "new k kov.keys @window inputs\n"
        "new p kov.pointer @window inputs\n"
        "mute w.0\nmute w.1\nmute w.2\n"
        "echo ready\n");
    ASSERT_TRUE(c.wait_for_line("ready"));
    // The window manager may give the window the focus after the key has gone elsewhere: the
    // person tries again, as a person would, after kovhost has had a moment to hear the first.
    int probes = 0;
    auto until_heard = [&](const std::string &what, const std::string &line) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (xdotool("search --sync --onlyvisible --name '^kovinput$' windowactivate --sync " + what) ==
                "")
                return false;
            const std::string probe = "probe " + std::to_string(++probes);
            c.send("run 200ms\necho \"" + probe + "\"\n");
            if (!c.wait_for_line("\"" + probe + "\"")) return false;
            if (c.out().find(line + "\n") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(until_heard("key b", "k.0: key 98 b 0")) << c.out();
    EXPECT_TRUE(until_heard("key b", "k.0: keyup 98 b 0"));
    // A move with no button held: the world hears nothing of it, the pointer box all of it.
    EXPECT_TRUE(
        until_heard("mousemove --window %1 40 30 mousemove --window %1 41 31", "p.0: pointer 41 31 0 0"));
    c.close_input();
    ChildResult r = c.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("w.2: mouse")));
}

TEST_F(LiveSession, FramesAreDrawnWhileNoLineComesAndClosingTheWindowEndsRunUntilClosed) {
    // --display alone runs in real time.
    Child c({"run", "--display", "--quiet", "-"}, temp_folder(), 0, true);
    c.send(sweeping_world("kovlive") + "echo ready\n");
    ASSERT_TRUE(c.wait_for_line("ready"));
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovlive$'"), "");
    // No line is typed from here on: the picture must change by itself, again and again, for 2 s.
    const auto quiet_from = std::chrono::steady_clock::now();
    Rgb first{}, now{};
    int changes = 0;
    bool seen = false;
    while (std::chrono::steady_clock::now() - quiet_from < 2s || changes < 2) {
        ASSERT_LT(std::chrono::steady_clock::now() - quiet_from, kPatience) << "the window stopped changing";
        std::string why;
        Screenshot s = take_screenshot(&why);
        ASSERT_GT(s.width, 0) << why;
        if (!middle_of_window(s, &now)) continue;
        if (seen && !(now == first)) ++changes;
        first = now;
        seen = true;
    }
    EXPECT_GE(changes, 2);

    c.send("run until-closed\necho closed\n");
    // The window manager's close (Alt+F4), as a person asks for it; asked again when the keys
    // came before the window had the focus.
    bool gone = false;
    for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
        ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovlive$' windowactivate --sync key alt+F4"),
                  "");
        const auto asked = std::chrono::steady_clock::now();
        while (!gone && std::chrono::steady_clock::now() - asked < 5s)
            gone = xdotool("search --onlyvisible --name '^kovlive$'") == "";
    }
    ASSERT_TRUE(gone);
    ASSERT_TRUE(c.wait_for_line("closed"));
    c.close_input();
    ChildResult r = c.finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace kov::patching::testing
