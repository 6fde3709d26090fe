// kovhost run --display on an X server and window manager of the test's own: what a person
// sees at a window's place, and what their keys, mouse and window manager do to the world.
// Keys and the mouse go through XTest (xdotool), as a person's would; the test waits on what
// the screen shows and what the patch answers, never for a fixed time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../cli/child_process.hpp"
#include "screenshot.hpp"
#include "x_session.hpp"

namespace kov::display::testing {
namespace {

using cli::testing::Child;
using cli::testing::ChildResult;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr int kScreenWidth = 800, kScreenHeight = 600;
// The window manager's frame puts a window's inside a little right of and below the place
// asked for.
constexpr int kFrameAllowance = 40;
constexpr auto kPatience = std::chrono::seconds(20);
const Rgb kErase{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// A world at 60 frames a second in a 320×240 window asked for at 120, 90: a 64×64 checker
// board pillarboxed on the blue erase colour, so the window's whole inside is blue at its
// left and right edges and checkered in the middle.
std::string scene(const std::string &title) {
    return "new w zel.world " + title +
           " @rect 120 90 440 330 @enable 1\n"
           "set w erase_color 0 0 1 1\n"
           "matrix board 64 64 checker\n"
           "send w zel_matrix board\n";
}

std::string temp_folder() {
    char folder[] = "/tmp/kov_display_XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    return folder;
}

// `kovhost run --display --realtime -`, its script written by the test a few lines at a time.
class Patch {
  public:
    explicit Patch(const std::string &renderer = "gl")
        : child_({"run", "--display", "--realtime", "--renderer", renderer, "-"}, temp_folder(), 0, true) {}

    // Runs the lines; answers what they printed on standard output.
    std::vector<std::string> run(const std::string &lines) {
        std::string marker = "@done " + std::to_string(++marks_);
        size_t from = child_.out().size();
        child_.send(lines + "echo \"" + marker + "\"\n");
        if (!child_.wait_for_line("\"" + marker + "\"")) {
            ended_ = true;  // kovhost closed its output: it has ended
            return {};
        }
        std::vector<std::string> printed;
        std::istringstream in(child_.out().substr(from));
        for (std::string line; std::getline(in, line);)
            if (line != "\"" + marker + "\"") printed.push_back(line);
        all_.insert(all_.end(), printed.begin(), printed.end());
        return printed;
    }

    // What `get w ATTR` printed after the name, or "".
    std::string get_text(const std::string &attr) {
        for (const std::string &line : run("get w " + attr + "\n"))
            if (line.starts_with("w " + attr + " ")) return line.substr(attr.size() + 3);
        return "";
    }

    // The values of the world's attribute.
    std::vector<long> get(const std::string &attr) {
        std::vector<long> values;
        for (const std::string &line : run("get w " + attr + "\n"))
            if (line.starts_with("w " + attr + " ")) {
                std::istringstream in(line.substr(attr.size() + 3));
                for (long v; in >> v;) values.push_back(v);
            }
        return values;
    }

    // Lets the patch run, a frame or so at a time, until ready() holds; false if it never does.
    bool wait_for(const std::function<bool()> &ready, std::chrono::seconds patience = kPatience) {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            run("run 20ms\n");
            if (ended_) return false;
        }
        return true;
    }

    // Waits until the erase colour's bounds on the screen satisfy ok; answers the last bounds.
    Box wait_for_screen(const std::function<bool(const Box &, const Screenshot &)> &ok) {
        Box box;
        wait_for([&] {
            Screenshot shot = take_screenshot(&screenshot_error_);
            if (shot.width == 0) return false;
            box = shot.bounds_of(kErase);
            last_ = std::move(shot);
            return ok(box, last_);
        });
        return box;
    }

    const Screenshot &last_screenshot() const { return last_; }
    // Why the last screenshot could not be taken, if it could not.
    const std::string &screenshot_error() const { return screenshot_error_; }
    const std::vector<std::string> &everything_printed() const { return all_; }
    ChildResult finish() { return child_.finish(); }

  private:
    Child child_;
    int marks_ = 0;
    bool ended_ = false;
    std::vector<std::string> all_;
    Screenshot last_;
    std::string screenshot_error_;
};

// The patch's script ends (its input closes) and kovhost exits cleanly.
void expect_clean_end(Patch &p) {
    ChildResult r = p.finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

bool window_sized(const Box &b) {
    return b.width == 320 && b.height == 240;
}

// The window at its size, showing a frame drawn since the board arrived.
bool shows_scene(const Box &b, const Screenshot &s) {
    return window_sized(b) && s.at(b.left + 160, b.top + 120) != kErase;
}

class OnScreen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);  // a kovhost that died fails its test, not the suite
        // For kovhost under LeakSanitizer: the one leak of a system library it cannot free.
        ::setenv("LSAN_OPTIONS", "suppressions=" KOV_SOURCE_DIR "/tests/lsan.supp", 0);
        x_ = new XSession(kScreenWidth, kScreenHeight);
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(x_->ok()) << x_->error(); }

    static XSession *x_;
};
XSession *OnScreen::x_ = nullptr;

void opens_at_its_rect_showing_the_frame(const std::string &renderer) {
    Patch p(renderer);
    p.run(scene("kovplace"));
    Box b = p.wait_for_screen(shows_scene);
    ASSERT_TRUE(shows_scene(b, p.last_screenshot()))
        << "the erase colour covers " << describe(b) << p.screenshot_error();
    EXPECT_GE(b.left, 120);
    EXPECT_LE(b.left, 120 + kFrameAllowance);
    EXPECT_GE(b.top, 90);
    EXPECT_LE(b.top, 90 + kFrameAllowance);
    // The board fills the middle 240×240 in 30-pixel squares, white first; the bars are blue.
    const Screenshot &s = p.last_screenshot();
    EXPECT_EQ(s.at(b.left + 20, b.top + 120), kErase);
    EXPECT_EQ(s.at(b.left + 299, b.top + 120), kErase);
    EXPECT_EQ(s.at(b.left + 45, b.top + 15), kWhite);
    EXPECT_EQ(s.at(b.left + 75, b.top + 15), kBlack);
    EXPECT_EQ(s.at(b.left + 75, b.top + 45), kWhite);
    // rect tells where the window manager really put the window.
    EXPECT_EQ(p.get("rect"), (std::vector<long>{b.left, b.top, b.left + 320, b.top + 240}));
    ChildResult r = p.finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

// Both renderers: the OpenGL one shows the frame from its framebuffer, the raster's pixels
// are uploaded; the screen shows the same either way.
TEST_F(OnScreen, WindowOpensAtItsRectShowingTheFrame) {
    for (const char *renderer : {"gl", "raster"}) {
        SCOPED_TRACE(renderer);
        opens_at_its_rect_showing_the_frame(renderer);
    }
}

TEST_F(OnScreen, EscapeTogglesFullScreenThroughTheWorld) {
    Patch p;
    p.run(scene("kovfull"));
    ASSERT_TRUE(window_sized(p.wait_for_screen(shows_scene)));
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovfull$' windowactivate --sync key Escape"), "");
    // Full-screen at the screen's size: the pillarbox's bars reach both edges and every corner.
    auto covers = [](const Box &b, const Screenshot &s) {
        return b == Box{0, 0, kScreenWidth, kScreenHeight} && s.at(0, 0) == kErase &&
               s.at(kScreenWidth - 1, kScreenHeight - 1) == kErase;
    };
    // The attributes follow what the window manager did, and the screen shows it.
    auto attributes_are = [&p](long fullscreen, long width, long height) {
        return p.wait_for([&] {
            return p.get("fullscreen") == std::vector<long>{fullscreen} &&
                   p.get("size") == std::vector<long>{width, height};
        });
    };
    EXPECT_TRUE(attributes_are(1, kScreenWidth, kScreenHeight));
    Box full = p.wait_for_screen(covers);
    EXPECT_TRUE(covers(full, p.last_screenshot())) << "the erase colour covers " << describe(full);

    ASSERT_NE(xdotool("key Escape"), "");
    EXPECT_TRUE(attributes_are(0, 320, 240));
    Box back = p.wait_for_screen(shows_scene);
    EXPECT_TRUE(window_sized(back)) << "the erase colour covers " << describe(back);
    EXPECT_FALSE(covers(back, p.last_screenshot()));
    expect_clean_end(p);
}

TEST_F(OnScreen, MouseReachesTheWorldWithItsButtonAndModifiers) {
    Patch p;
    p.run(scene("kovmouse"));
    Box b = p.wait_for_screen(shows_scene);
    ASSERT_TRUE(window_sized(b));
    int x = b.left + 100, y = b.top + 100;
    // A drag with the left button: press, moves with it held, release.
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovmouse$' windowactivate --sync mousemove " +
                      std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mousemove " +
                      std::to_string(x + 40) + " " + std::to_string(y + 10) + " mouseup 1"),
              "");
    auto printed = [&p](const std::string &line) {
        return p.wait_for([&] {
            auto &all = p.everything_printed();
            return std::find(all.begin(), all.end(), line) != all.end();
        });
    };
    ASSERT_TRUE(printed("w.2: mouse 140 110 0"));
    // A right click with shift held: the modifiers follow the button.
    ASSERT_NE(xdotool("keydown shift mousemove " + std::to_string(x) + " " + std::to_string(y) +
                      " click 3 keyup shift"),
              "");
    ASSERT_TRUE(printed("w.2: mouse 100 100 0 1"));

    std::vector<std::string> mouse;
    for (const std::string &line : p.everything_printed())
        if (line.starts_with("w.2: mouse")) mouse.push_back(line.substr(5));
    ASSERT_GE(mouse.size(), 5u);
    EXPECT_EQ(mouse.front(), "mouse 100 100 1");
    EXPECT_THAT(mouse, Contains("mouse 140 110 1"));
    std::vector<std::string> last(mouse.end() - 3, mouse.end());
    EXPECT_EQ(last, (std::vector<std::string>{"mouse 140 110 0", "mouse 100 100 3 1", "mouse 100 100 0 1"}));
    expect_clean_end(p);
}

// The pixels of the screen inside box that differ between two screenshots.
int pixels_changed(const Screenshot &a, const Screenshot &b, const Box &box) {
    int changed = 0;
    for (int y = box.top; y < box.top + box.height; ++y)
        for (int x = box.left; x < box.left + box.width; ++x) changed += a.at(x, y) != b.at(x, y);
    return changed;
}

TEST_F(OnScreen, MouseDragTurnsTheSceneAndTheWheelMovesIt) {
    Patch p;
    // A corner-pin of the patch draws the board into the scene, inside the window's edges; the
    // world's mouse manipulator takes the drags.
    p.run(scene("kovturn") +
          "new pin zel.gl.cornerpin kovturn\n"
          "set pin enable_mouse 0\n"
          "set pin preserve_aspect 0\n"
          "set pin topleft 60 40\nset pin topright 260 40\nset pin bottomright 260 200\n"
          "set pin bottomleft 60 200\n"
          "send pin zel_matrix board\n"
          "set w auto_handle 1\n");
    Box b = p.wait_for_screen(shows_scene);
    ASSERT_TRUE(window_sized(b));
    // The scene stands still until it is turned. The patch's last lines may reach the screen a
    // frame after the scene first shows, so first wait for two looks in a row to agree; then a
    // look 100 ms later still agrees.
    Screenshot before = p.last_screenshot();
    p.wait_for_screen([&](const Box &now, const Screenshot &s) {
        bool settled = now == b && pixels_changed(before, s, b) == 0;
        before = s;
        return settled;
    });
    p.run("run 100ms\n");
    std::string error;
    ASSERT_EQ(pixels_changed(before, take_screenshot(&error), b), 0) << error;
    std::string still = p.get_text("quat");

    int x = b.left + 160, y = b.top + 120;
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovturn$' windowactivate --sync mousemove " +
                      std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mousemove " +
                      std::to_string(x + 60) + " " + std::to_string(y) + " mouseup 1"),
              "");
    std::string turned;
    ASSERT_TRUE(p.wait_for([&] { return (turned = p.get_text("quat")) != still; }))
        << "quat stayed " << still;
    p.wait_for_screen(
        [&](const Box &now, const Screenshot &s) { return now == b && pixels_changed(before, s, b) > 1000; });
    EXPECT_GT(pixels_changed(before, p.last_screenshot(), b), 1000)
        << "the turn by " << turned << " did not show on the screen";

    // A wheel turn away from the person brings the scene nearer.
    std::string position = p.get_text("position");
    ASSERT_NE(xdotool("click 4"), "");
    EXPECT_TRUE(p.wait_for([&] { return p.get_text("position") != position; }))
        << "position stayed " << position;
    expect_clean_end(p);
}

TEST_F(OnScreen, WindowManagerMoveAndResizeShowInRect) {
    Patch p;
    p.run(scene("kovmove"));
    ASSERT_TRUE(window_sized(p.wait_for_screen(shows_scene)));
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovmove$' windowmove 300 200"), "");
    std::vector<long> rect;
    bool moved = p.wait_for([&] {
        rect = p.get("rect");
        return rect.size() == 4 && rect[0] >= 300 && rect[0] <= 300 + kFrameAllowance && rect[1] >= 200 &&
               rect[1] <= 200 + kFrameAllowance;
    });
    ASSERT_TRUE(moved) << "rect stayed " << ::testing::PrintToString(rect);
    EXPECT_EQ(rect[2] - rect[0], 320);
    EXPECT_EQ(rect[3] - rect[1], 240);
    const Box there{int(rect[0]), int(rect[1]), 320, 240};
    Box b =
        p.wait_for_screen([&](const Box &b, const Screenshot &s) { return b == there && shows_scene(b, s); });
    EXPECT_EQ(b, there) << "the erase colour covers " << describe(b);
    EXPECT_EQ(p.get("windowposition").size(), 2u);

    // A resize by the X server: size follows, and the frame fills the new size.
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovmove$' windowsize 400 300"), "");
    EXPECT_TRUE(p.wait_for([&] {
        return p.get("size") == std::vector<long>{400, 300};
    })) << "size stayed "
        << ::testing::PrintToString(p.get("size"));
    Box resized =
        p.wait_for_screen([](const Box &b, const Screenshot &) { return b.width == 400 && b.height == 300; });
    EXPECT_EQ(resized.width, 400) << "the erase colour covers " << describe(resized);
    expect_clean_end(p);
}

TEST_F(OnScreen, ClosingHidesTheWindowAndThePatchGoesOn) {
    Patch p;
    p.run(scene("kovclose"));
    ASSERT_TRUE(window_sized(p.wait_for_screen(shows_scene)));
    // The window manager's close (Alt+F4), as a person asks for it; asked again, as a person
    // would, when the keys came before the window manager had given the window the focus.
    bool hidden = false;
    for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
        ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovclose$' windowactivate --sync key alt+F4"),
                  "");
        hidden =
            p.wait_for([&] { return p.get("visible") == std::vector<long>{0}; }, std::chrono::seconds(5));
    }
    ASSERT_TRUE(hidden);
    Box gone = p.wait_for_screen([](const Box &b, const Screenshot &) { return b.width == 0; });
    EXPECT_EQ(gone.width, 0) << "still on the screen: " << describe(gone);
    EXPECT_THAT(p.run("run 100ms\necho alive\n"), Contains("alive"));
    p.run("set w visible 1\n");
    EXPECT_TRUE(window_sized(p.wait_for_screen(shows_scene)));
    expect_clean_end(p);
}

TEST_F(OnScreen, CtrlCEndsARealTimeRunInOrder) {
    std::string folder = temp_folder();
    std::ofstream(folder + "/t.kov") << scene("kovint") << "echo started\nrun 60s\n";
    Child c({"run", "--display", "--realtime", "t.kov"}, folder);
    ASSERT_TRUE(c.wait_for_line("started"));
    ASSERT_NE(xdotool("search --sync --onlyvisible --name '^kovint$'"), "");
    // SDL would take Ctrl-C for a request to quit; kovhost's own handling ends the run.
    c.signal(SIGINT);
    ChildResult r = c.finish();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("kovhost: stopped by SIGINT at t.kov:"));
    EXPECT_THAT(r.err, HasSubstr("1 box freed"));
    std::filesystem::remove_all(folder);
}

TEST_F(OnScreen, NoScreenToShowOnIsAClearError) {
    std::string folder = temp_folder();
    std::ofstream(folder + "/t.kov") << "echo never\n";
    std::string display = x_->display();
    ::setenv("DISPLAY", ":", 1);  // names no server
    Child c({"run", "--display", "t.kov"}, folder);
    ChildResult r = c.finish();
    ::setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("kovhost: cannot show windows on the screen: "));
    EXPECT_THAT(r.err, HasSubstr("run without --display"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kov::display::testing
