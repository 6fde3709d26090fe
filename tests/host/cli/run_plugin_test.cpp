// kovhost run driving the built zel.world plug-in: each script command's effect, the
// number formats, the plug-in search path, matrices and PNG files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(RunPlugin, OutletsPrintFromCreationAndGetUsesTheAttributesPrecision) {
    RunResult r = run_script(
        "new w zel.world\n"
        "get w fps\n"
        "set w interval 17\n"
        "get w fps\n"
        "get w interval\n"
        "get w size\n"
        "set w erase_color 0.2 0.5 1 1\n"
        "get w erase_color\n"
        "set w erase_color 1e39 -1e39 0 1\n"
        "get w erase_color\n"
        "get w drawbang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "w fps 60.0", "w fps 58.82353", "w interval 17",
                                           "w size 640 480", "w erase_color 0.2 0.5 1.0 1.0",
                                           "w erase_color inf -inf 0.0 1.0", "w drawbang prerender"));
}

TEST(RunPlugin, SendPicksIntFloatOrSelector) {
    // A lone long is "int" (enable); a lone float is "float", which zel.world lacks.
    RunResult r = run_script(
        "new w zel.world\n"
        "set w fps 20\n"
        "send w 1\n"
        "run 100ms\n"
        "send w 0\n"
        "run 100ms\n"
        "send w 1.5\n"
        "send w bang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Ticks at 0 and 50 ms (the one due at 100 ms is the next run's, and finds the world off),
    // then nothing while disabled; then the bang.
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "w.1: bang", "w.1: bang", "w.1: bang"));
    EXPECT_THAT(r.err, HasSubstr("w: doesn't understand \"float\""));
}

TEST(RunPlugin, ASendTooLongForOneMessageIsRefused) {
    // One more argument than a message's count holds would arrive as a message with none.
    std::string values;
    for (int i = 0; i < 32768; ++i) values += " 1";
    RunResult r = run_script("new w zel.world\nsend w erase_color" + values + "\nget w erase_color\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("t.kov:2: a message takes at most 32767 arguments"));
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "w erase_color 0.2 0.2 0.2 1.0"));
}

TEST(RunPlugin, HostCallsAssistFileusageAndPrivateAnswers) {
    RunResult r = run_script(
        "new w zel.world\n"
        "assist w in 0\n"
        "assist w in 1\n"
        "assist w out 2\n"
        "fileusage w\n"
        "call w getoutputmess\n"
        "set w output_texture 1\n"
        "call w getoutputmess\n"
        "finalpass w final_tex\n"
        "send w bang\n"
        "call w getoutputmess\n"
        "call w get_phys_world\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(
        r.out_lines(),
        ElementsAre("w.2: init", "w assist in 0: messages to this 3d object",
                    "w assist in 1:", "w assist out 2: dumpout",
                    "w fileusage zel.window zel.gl.render zel.gl.cornerpin zel.phys.world zel.gl.handle "
                    "zel.gl.asyncread",
                    "w getoutputmess: null", "w getoutputmess: zel_gl_texture \"\"", "w.1: bang",
                    "w.0: zel_gl_texture final_tex", "w getoutputmess: zel_gl_texture final_tex",
                    "w get_phys_world: zel_phys_world#2"));
}

TEST(RunPlugin, WindowEventsReachTheWindowTheBoxMade) {
    RunResult r = run_script(
        "new w zel.world\n"
        "key w 27\n"
        "get w fullscreen\n"
        "key w 27\n"
        "get w fullscreen\n"
        "move w 30 40\n"
        "get w windowposition\n"
        "mouse w 5 6 1\n"
        "new r zel.gl.render\n"
        "key r 27\n"
        "finalpass r t\n"
        "mouse w 1 2 x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "w fullscreen 1", "w fullscreen 0",
                                           "w windowposition 30 40", "w.2: mouse 5 6 1"));
    EXPECT_THAT(r.err_lines(),
                ElementsAre("kovhost: t.kov:10: r made no window", "kovhost: t.kov:11: r made no scene node",
                            "kovhost: t.kov:12: BUTTON must be an integer, not x"));
}

TEST(RunPlugin, EachBoxsEventsGoToItsOwnWindowAndNode) {
    RunResult r = run_script(
        "new w zel.world\n"
        "new v zel.world\n"
        "key v 27\n"
        "get w fullscreen\n"
        "get v fullscreen\n"
        "move w 30 40\n"
        "get w windowposition\n"
        "get v windowposition\n"
        "set w output_texture 1\n"
        "set v output_texture 1\n"
        "finalpass v vt\n"
        "send w bang\n"
        "send v bang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.out_lines();
    std::erase_if(lines, [](const std::string &l) { return l.ends_with(": init") || l.ends_with(": bang"); });
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "w fullscreen 0");
    EXPECT_EQ(lines[1], "v fullscreen 1");
    EXPECT_EQ(lines[2], "w windowposition 30 40");
    EXPECT_EQ(lines[3], "v windowposition 100 100");
    EXPECT_NE(lines[4], "w.0: zel_gl_texture vt");
    EXPECT_EQ(lines[5], "v.0: zel_gl_texture vt");
}

TEST(RunPlugin, FinalpassNoneTakesThePassAwayAndAQuotedNoneIsATexture) {
    RunResult r = run_script(
        "new w zel.world\n"
        "set w output_texture 1\n"
        "finalpass w tex\n"
        "send w bang\n"
        "finalpass w none\n"
        "send w bang\n"
        "finalpass w \"none\"\n"
        "send w bang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> left;  // what the frames sent from the left outlet
    for (const std::string &line : r.out_lines())
        if (line.starts_with("w.0: ")) left.push_back(line);
    ASSERT_EQ(left.size(), 3u) << r.out;
    EXPECT_EQ(left[0], "w.0: zel_gl_texture tex");
    EXPECT_NE(left[1], "w.0: zel_gl_texture tex");
    EXPECT_NE(left[1], "w.0: zel_gl_texture none");
    EXPECT_EQ(left[2], "w.0: zel_gl_texture none");
}

TEST(RunPlugin, IdleRunsQueuedWorkButLetsNoTimePass) {
    // Running at 20 fps, three idles and a disable: no 50 ms tick can have come.
    RunResult r = run_script(
        "new w zel.world\n"
        "set w fps 20\n"
        "send w 1\n"
        "idle\n"
        "idle\n"
        "idle\n"
        "send w 0\n"
        "run 1s\n"
        "get w enable\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.out_lines();
    EXPECT_LE(std::count(lines.begin(), lines.end(), "w.1: bang"), 1) << r.out;
    EXPECT_EQ(lines.back(), "w enable 0");
}

TEST(RunPlugin, BoxNamesAndClassesAreChecked) {
    RunResult r = run_script(
        "new w zel.world\n"
        "new w zel.world\n"
        "new x no.such.class\n"
        "load /no/such/lib.so\n"
        "get w nosuch\n"
        "free w\n"
        "send w bang\n"
        "new w zel.world\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "w.2: init"));
    std::vector<std::string> errors;
    for (const std::string &line : r.err_lines())
        if (line.starts_with("kovhost: ")) errors.push_back(line);
    EXPECT_THAT(
        errors,
        ElementsAre("kovhost: t.kov:2: a box named w already exists",
                    StartsWith("kovhost: t.kov:3: unknown class no.such.class: no no.such.class.so "
                               "(looked in "),
                    "kovhost: t.kov:4: /no/such/lib.so: no such file",
                    "kovhost: t.kov:5: w has no attribute nosuch", "kovhost: t.kov:7: no box named w"));
}

TEST(RunPlugin, AnAttributeTheBoxLacksIsOneLine) {
    // The host would complain of the name too; the script's line is the only one said.
    RunResult r = run_script(
        "new w zel.world\n"
        "set w nosuch 1\n"
        "get w nosuch\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err_lines(), ElementsAre("kovhost: t.kov:2: w has no attribute nosuch",
                                           "kovhost: t.kov:3: w has no attribute nosuch"));
}

// Each fault is one line naming the box and what was wrong, and the box keeps what it had.
TEST(RunPlugin, EachRefusalIsOneLineNamingTheBoxAndChangesNothing) {
    RunResult r = run_script(
        "new w zel.world\n"
        "new b zel.gl.shape w @shape torus\n"
        "new t zel.gl.texture @name tx @filter nearest\n"
        "set b shape teapot\n"  // the box's own reason, and no second line from the host
        "set b shape\n"
        "set t filter\n"
        "get b shape\n"
        "get t filter\n"
        "new s zel.gl.shape w extra \"two words\" @shape cube\n"
        "get s shape\n"
        "new u zel.gl.texture w @name tu\n"
        "get u name\n"
        "new v zel.gl.shape w @shape @dim 8 8\n"
        "get v shape\n"
        "get v dim\n"
        // The world's own window says what was wrong under the world's name.
        "set w size 0 0\n"
        "get w size\n"
        "new w2 zel.world @size 0 0\n"
        "get w2 size\n");
    EXPECT_EQ(r.status, 1);  // the refused set lines fail
    EXPECT_THAT(
        r.err_lines(),
        ElementsAre("t.kov:4: b: unknown shape teapot: the shapes are sphere, torus, cylinder, "
                    "opencylinder, cone, capsule, cube, opencube, plane, circle",
                    "t.kov:5: b: shape needs a value", "t.kov:6: t: filter needs a value",
                    "t.kov:9: s: takes only the drawing context before its @attributes: extra \"two words\" "
                    "left out",
                    "t.kov:11: u: takes no words (its name is @name) before its @attributes: w left out",
                    "t.kov:13: v: @shape needs a value",
                    "t.kov:16: w: zel_window#1: size: width and height must be between 1 and 16384, left and "
                    "top between -1e9 and 1e9",
                    "t.kov:18: w2: zel_window#2: size: width and height must be between 1 and 16384, left "
                    "and top between -1e9 and 1e9"));
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "b shape torus", "t filter nearest", "s shape cube",
                                           "u name tu", "v shape sphere", "v dim 8 8", "w size 640 480",
                                           "w2.2: init", "w2 size 640 480"));
}

TEST(RunPlugin, SearchPathOrderIsPathThenEnvironmentThenBuild) {
    // decoy holds a zel.world.so that is no library, good a link to the built plug-in, empty
    // nothing: whichever is found first decides whether the box can be made.
    const fs::path root = fs::temp_directory_path() / ("kovhost_search_" + std::to_string(::getpid()));
    fs::create_directories(root / "empty");
    fs::create_directories(root / "decoy");
    fs::create_directories(root / "good");
    std::ofstream(root / "decoy" / "zel.world.so") << "not a library\n";
    fs::create_symlink(KOV_TEST_PLUGIN, root / "good" / "zel.world.so");
    auto dir = [&](const char *name) { return (root / name).string(); };
    const std::string decoy_file = (root / "decoy" / "zel.world.so").string();

    struct Case {
        std::vector<const char *> path;  // --path folders
        std::vector<const char *> env;   // KOVHOST_PATH folders, "" an empty entry; none: unset
        bool found_good;
    };
    const std::vector<Case> cases = {
        {{"decoy"}, {}, false},                   // --path before the build folder
        {{"empty"}, {"empty", "decoy"}, false},   // then KOVHOST_PATH, in order, before the build folder
        {{"good"}, {"decoy"}, true},              // --path before KOVHOST_PATH
        {{"empty", "decoy", "good"}, {}, false},  // --path folders in order
        {{"empty", "good", "decoy"}, {}, true},
        {{}, {"", "", "good", "decoy"}, true},  // empty entries are skipped
        {{"empty"}, {"empty"}, true},           // nothing on either: the build folder
    };
    for (const Case &c : cases) {
        std::string options, env;
        for (const char *p : c.path) options += " --path '" + dir(p) + "'";
        for (size_t i = 0; i < c.env.size(); ++i)
            env.append(i ? ":" : "").append(*c.env[i] ? dir(c.env[i]) : "");
        if (!c.env.empty()) ::setenv("KOVHOST_PATH", env.c_str(), 1);
        RunResult r = run_script("new w zel.world\n", options);
        ::unsetenv("KOVHOST_PATH");
        SCOPED_TRACE(options + " KOVHOST_PATH=" + env);
        if (c.found_good) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "w.2: init\n");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, HasSubstr("kovhost: t.kov:1: " + decoy_file));
        }
    }
    fs::remove_all(root);
}

TEST(RunPlugin, AMisspeltClassSaysTheNearestOne) {
    // Host classes (the physics one's module not loaded yet) and plug-ins in the search path.
    struct Case {
        std::string typed, hint;
    };
    const Case cases[] = {
        {"zel.gl.shap", "; did you mean zel.gl.shape?"},
        {"zel.phys.rigidbdy", "; did you mean zel.phys.rigidbody?"},
        {"zel.wrold", "; did you mean zel.world?"},
        {"kov.tickr", "; did you mean kov.ticker?"},
        {"no.such.class", ""},
    };
    for (const Case &c : cases) {
        RunResult r = run_script("new b " + c.typed + "\n");
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> err = r.err_lines();
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_THAT(err[0],
                    StartsWith("kovhost: t.kov:1: unknown class " + c.typed + ": no " + c.typed + ".so "));
        EXPECT_EQ(err[0].ends_with(")" + c.hint), true) << err[0];
    }
}

// A class name is looked up inside the search folders only: one that climbs out of a folder
// is refused even where the file it names exists.
TEST(RunPlugin, AClassNameWithFoldersInItIsRefused) {
    const fs::path plugin = KOV_TEST_PLUGIN;
    const std::string climbing = "../" + plugin.parent_path().filename().string() + "/zel.world";
    ASSERT_TRUE(fs::exists(plugin.parent_path() / (climbing + ".so")));
    for (const std::string &name :
         {climbing, plugin.parent_path().string() + "/zel.world", std::string(".zel")}) {
        SCOPED_TRACE(name);
        RunResult r = run_script("new w \"" + name + "\"\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("kovhost: t.kov:1: unknown class " + name +
                                     " (a class name has no folders in it)"));
    }
}

TEST(RunPlugin, APluginIsLoadedOnce) {
    // Loaded again by another spelling of its path, or found again by class name, its
    // ext_main would register zel.world a second time and say so on standard error.
    const std::string plugin = KOV_TEST_PLUGIN;
    const std::string other_spelling = fs::path(plugin).parent_path().string() + "/./zel.world.so";
    RunResult r = run_script(
        "new w zel.world\n"
        "load " +
            plugin +
            "\n"
            "load " +
            other_spelling +
            "\n"
            "new v zel.world\n",
        "--path '" + fs::path(plugin).parent_path().string() + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "v.2: init"));
}

TEST(RunPlugin, MatricesSaveAndLoadAsPng) {
    RunResult r = run_script(
        "matrix solid 3 2 rgba 10 20 30 40\n"
        "save solid solid.png\n"
        "matrix check 16 16 checker\n"
        "save check check.png\n"
        "matrix grad 5 3 gradient\n"
        "save grad grad.png\n"
        "loadimage back solid.png\n"
        "save back back.png\n"
        "matrix solid 1 1 rgba 0 0 0 256\n"
        "matrix bad 0 4 checker\n"
        "matrix bad 4 4 stripes\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err_lines(),
                ElementsAre("kovhost: t.kov:9: a colour component must be 0 to 255, not 256",
                            "kovhost: t.kov:10: matrix size must be 1 to 16384 each way",
                            "kovhost: t.kov:11: usage: matrix M W H checker|gradient|rgba R G B A"));
    const std::string dir = last_run_dir() + "/";
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(read_png(dir + "solid.png", &img, &error)) << error;
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    for (size_t i = 0; i < img.pixels.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin() + i, img.pixels.begin() + i + 4),
                  (std::vector<uint8_t>{10, 20, 30, 40}));
    RgbaImage back;
    ASSERT_TRUE(read_png(dir + "back.png", &back, &error)) << error;
    EXPECT_EQ(back.pixels, img.pixels);

    ASSERT_TRUE(read_png(dir + "check.png", &img, &error)) << error;
    auto px = [&](int x, int y) { return img.pixels[(size_t(y) * img.width + x) * 4]; };
    EXPECT_EQ(px(0, 0), 255);
    EXPECT_EQ(px(8, 0), 0);
    EXPECT_EQ(px(0, 8), 0);
    EXPECT_EQ(px(15, 15), 255);

    ASSERT_TRUE(read_png(dir + "grad.png", &img, &error)) << error;
    EXPECT_EQ(img.pixels[0], 0);                      // red at the left
    EXPECT_EQ(img.pixels[4 * 4], 255);                // red at the right
    EXPECT_EQ(img.pixels[(2 * 5) * 4 + 1], 255);      // green at the bottom
    EXPECT_EQ(img.pixels[(1 * 5 + 2) * 4 + 2], 128);  // blue throughout
}

TEST(RunPlugin, ImageErrorsWriteNothing) {
    // A PNG signature followed by nonsense, and a valid PNG one pixel wider than a matrix may be.
    const fs::path tmp = fs::temp_directory_path();
    const std::string damaged = (tmp / ("kovhost_damaged_" + std::to_string(::getpid()) + ".png")).string();
    const std::string wide = (tmp / ("kovhost_wide_" + std::to_string(::getpid()) + ".png")).string();
    std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\n" << std::string(64, 'x');
    std::string error;
    RgbaImage wide_image;
    ASSERT_TRUE(wide_image.allocate(16385, 1, &error)) << error;
    ASSERT_TRUE(write_png(wide, wide_image, &error)) << error;
    RunResult r = run_script(
        "loadimage m missing.png\n"
        "loadimage m t.kov\n"
        "loadimage m .\n"
        "loadimage m " +
        damaged +
        "\n"
        "save nothing out1.png\n"
        "new w zel.world\n"
        "save w.0 out2.png\n"
        "matrix m 2 2 checker\n"
        "save m no/such/dir/out3.png\n"
        "save m out4.jpg\n"
        "save m .\n"
        "loadimage m " +
        wide + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(
        r.err_lines(),
        ElementsAre(
            "kovhost: t.kov:1: cannot read missing.png: No such file or directory",
            "kovhost: t.kov:2: cannot read t.kov: not a PNG or JPEG file",
            "kovhost: t.kov:3: cannot read .: it is a folder",
            ::testing::StartsWith("kovhost: t.kov:4: cannot read " + damaged + ": unreadable PNG: "),
            "kovhost: t.kov:5: no matrix named nothing",
            "kovhost: t.kov:7: no zel_matrix or zel_gl_texture has left w.0 yet",
            "kovhost: t.kov:9: cannot write no/such/dir/out3.png: No such file or directory",
            "kovhost: t.kov:10: save writes PNG files: the name must end in .png, not out4.jpg",
            "kovhost: t.kov:11: save writes PNG files: the name must end in .png, not .",
            "kovhost: t.kov:12: cannot read " + wide + ": the image is 16385x1, larger than 16384 each way"));
    fs::remove(damaged);
    fs::remove(wide);
    for (const char *f : {"out1.png", "out2.png", "no", "out4.jpg"})
        EXPECT_FALSE(fs::exists(last_run_dir() + "/" + f)) << f;
}

TEST(RunPlugin, TraceOnOffAndFromTheFirstLine) {
    const std::string script =
        "new w zel.world\n"
        "trace on\n"
        "set w fps 30\n"
        "trace off\n"
        "set w fps 40\n";
    RunResult r = run_script(script);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.out_lines();
    EXPECT_EQ(lines.front(), "w.2: init");
    EXPECT_THAT(lines, ::testing::Contains("~ w.fps = 30"));
    EXPECT_THAT(lines, ::testing::Contains("~ w touch interval"));
    EXPECT_THAT(lines, ::testing::Not(::testing::Contains("~ w.fps = 40")));
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("~ ")) << lines[i];

    RunResult traced = run_script(script, "--trace");
    EXPECT_EQ(traced.status, 0) << traced.err;
    // Traced from the first line: what the box did while it was being made, under its name.
    EXPECT_THAT(traced.out_lines(), ::testing::Contains("~ w notify init from zel_gl_render#2"));
    EXPECT_THAT(traced.out_lines(), ::testing::Not(::testing::Contains("~ w.2: init")))
        << "an outlet line of a named box is printed once, untraced";
}

TEST(RunPlugin, FreeAndTheScriptsEndFreeBoxesNewestFirst) {
    RunResult r = run_script(
        "new a zel.world\n"
        "new b zel.world\n"
        "new c zel.world\n"
        "trace on\n"
        "free b\n"
        "echo end\n"
        "send b bang\n");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> mine;  // the script's boxes freed, and the echo
    for (const std::string &line : r.out_lines())
        if (line == "end" || line == "~ a freed" || line == "~ b freed" || line == "~ c freed")
            mine.push_back(line);
    EXPECT_THAT(mine, ElementsAre("~ b freed", "end", "~ c freed", "~ a freed"));
    EXPECT_EQ(r.err, "kovhost: t.kov:7: no box named b\n");
}

TEST(RunPlugin, SetWithoutValuesSetsAnEmptyList) {
    // dim with no values switches the node's adapt on and leaves its dim alone.
    RunResult r = run_script(
        "new w zel.world\n"
        "set w dim 320 240\n"
        "trace on\n"
        "set w dim\n"
        "trace off\n"
        "get w dim\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(),
                ElementsAre("w.2: init", "~ w.dim =", "~ zel_gl_node#1.adapt = 1", "w dim 320 240"));
}

TEST(RunPlugin, EveryCommandChecksItsWords) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"load", "usage: load FILE"},
        {"patcher", "usage: patcher ENTRY..."},
        {"new w", "usage: new NAME CLASS ARG..."},
        {"new 5 zel.world", "a box name must be a name, not 5"},
        {"send w", "usage: send NAME WORD..."},
        {"set w", "usage: set NAME ATTR VALUE..."},
        {"get w fps extra", "usage: get NAME ATTR"},
        {"run", "usage: run DURATION | run until-closed"},
        {"run 1.5", "bad duration \"1.5\": expected a number and ms or s (250ms, 1.5s)"},
        {"idle now", "usage: idle"},
        {"key w", "usage: key NAME CODE [MODIFIERS]"},
        {"key w escape", "the key code must be an integer, not escape"},
        {"mouse w 1 2", "usage: mouse NAME X Y BUTTON [MODIFIERS]"},
        {"move w 1", "usage: move NAME X Y"},
        {"move w 1.5 2", "X must be an integer, not 1.5"},
        {"finalpass w", "usage: finalpass NAME TEXTURE"},
        {"matrix m 2 2", "usage: matrix M W H checker|gradient|rgba R G B A"},
        {"matrix m 2 2 rgba 1 2 3", "usage: matrix M W H checker|gradient|rgba R G B A"},
        {"loadimage m", "usage: loadimage M FILE.png"},
        {"save m", "usage: save M|NAME.K FILE.png"},
        {"save w.x out.png", "bad outlet in w.x"},
        {"save w.3 out.png", "w has no outlet 3: its outlets are 0 to 2"},
        {"assist w in", "usage: assist NAME in|out K"},
        {"assist w up 0", "usage: assist NAME in|out K"},
        {"assist w out -1", "K must not be negative"},
        {"fileusage", "usage: fileusage NAME"},
        {"trace maybe", "usage: trace on|off"},
        {"free", "usage: free NAME"},
        {"call w", "usage: call NAME SELECTOR"},
        // assist wants a text buffer the script cannot give.
        {"call w assist",
         "call takes only getoutputmess, get_phys_world, attach_name, detach_name or dblclick, not assist"},
    };
    std::string script = "new w zel.world\n";
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        script += std::string(cases[i].first) + "\n";
        expected.push_back("kovhost: t.kov:" + std::to_string(i + 2) + ": " + cases[i].second);
    }
    // A quoted command word is still the command.
    RunResult r = run_script(script + "\"echo\" still going\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_lines(), expected);
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "still going"));
}

TEST(RunPlugin, PatcherEntriesAreFoundByBoxesMadeAfterwards) {
    // A world in a patcher with "##plugdevice##" shows its window from the low queue.
    const std::string make = "new w zel.world @visible 0\n";
    RunResult with = run_script("patcher \"##plugdevice##\"\n" + make, "--trace");
    RunResult without = run_script(make, "--trace");
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_THAT(with.out_lines(), ::testing::Contains("~ w defer_low runs"));
    EXPECT_THAT(without.out_lines(), ::testing::Not(::testing::Contains("~ w defer_low runs")));
}

TEST(RunPlugin, RealtimeStatsReportWhatTheClockMeasured) {
    // A small window keeps each frame well inside its period even in sanitizer builds; the
    // trace is on so that its lines also come from the scheduler thread.
    RunResult r = run_script(
        "new w zel.world @size 64 48\n"
        "set w fps 50\n"
        "send w 1\n"
        "run 300ms\n"
        "send w 0\n",
        "--realtime --stats --trace");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string stats;
    unsigned long sets = 0;  // queue-element sets traced before the figures were printed
    for (const std::string &line : r.out_lines()) {
        if (line.starts_with("stats ")) stats = line;
        if (stats.empty() && line == "~ w qelem set") ++sets;
        // Lines from the scheduler thread and the main thread never split each other.
        EXPECT_TRUE(line.starts_with("~ ") || line.starts_with("w.") || line.starts_with("stats "))
            << "[" << line << "]";
    }
    unsigned long frames = 0, dropped = 0;
    double rate = 0, p50 = 0, p99 = 0, max = 0;
    ASSERT_EQ(
        std::sscanf(stats.c_str(),
                    "stats w frames %lu dropped %lu rate %lf fps lateness p50 %lf ms p99 %lf ms max %lf ms",
                    &frames, &dropped, &rate, &p50, &p99, &max),
        6)
        << stats;
    // Plausible, not timed: a starved machine may draw only a few frames, but every set of the
    // frame's queue element either drew a frame or was folded into a pending one (the last set
    // may still be pending when the figures are taken), and the rate never beats the one asked.
    EXPECT_GE(frames, 1u);
    EXPECT_LE(frames, 20u);
    EXPECT_LE(frames + dropped, sets);
    EXPECT_GE(frames + dropped + 1, sets);
    EXPECT_GT(rate, 0.0);
    EXPECT_LT(rate, 75.0);
    EXPECT_GE(p50, 0.0);
    EXPECT_LE(p50, p99);
    EXPECT_LE(p99, max);
    // The later figures follow in their own order.
    double ppm = 0, jitter = 0, h50 = 0, h99 = 0, cpu = 0;
    const size_t later = stats.find(" rate_error ");
    ASSERT_NE(later, std::string::npos) << stats;
    ASSERT_EQ(std::sscanf(
                  stats.c_str() + later,
                  " rate_error %lf ppm jitter p99 %lf ms handoff p50 %lf ms p99 %lf ms scheduler_cpu %lf %%",
                  &ppm, &jitter, &h50, &h99, &cpu),
              5)
        << stats;
    EXPECT_TRUE(std::isfinite(ppm));
    EXPECT_GE(jitter, 0.0);
    EXPECT_GE(h50, 0.0);
    EXPECT_LE(h50, h99);
    EXPECT_GE(cpu, 0.0);
}

TEST(RunPlugin, RealtimeStatsCountTheFramesTheRunDrewAndNoMore) {
    // The script ends with the worlds still enabled: the clocks stop with it, so the figures
    // count exactly the frames printed, and no frame comes while they are worked out.
    RunResult r = run_script(
        "new a zel.world @size 8 8\nset a fps 500\nsend a 1\n"
        "new b zel.world @size 8 8\nset b fps 500\nsend b 1\n"
        "run 200ms\n",
        "--realtime --stats");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, unsigned long> printed, counted;
    bool stats_seen = false;
    for (const std::string &line : r.out_lines()) {
        if (line == "a.1: bang" || line == "b.1: bang") {
            EXPECT_FALSE(stats_seen) << "a frame after the figures";
            ++printed[line.substr(0, 1)];
        }
        char name[8] = {};
        unsigned long frames = 0;
        if (std::sscanf(line.c_str(), "stats %7s frames %lu ", name, &frames) == 2) {
            stats_seen = true;
            counted[name] = frames;
        }
    }
    EXPECT_GE(printed["a"], 1u);
    EXPECT_EQ(printed, counted);
}

}  // namespace
}  // namespace kov::cli::testing
