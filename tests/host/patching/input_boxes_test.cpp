// kov.keys and kov.pointer hear the script's key, mouse and wheel as a person's input, in the
// window they name, while the world hears what it always did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;

TEST(InputBoxes, KeysAndPointerReportScriptedInputInTheirWindowOnly) {
    RunResult r = run_script(
        "new w zel.world @drawto scene @size 320 240\n"
        "new o zel.world @drawto other\n"
        "new k kov.keys @window scene\n"
        "new p kov.pointer @window scene\n"
        "new n kov.pointer @window scene @normalized 1\n"
        "new elsewhere kov.keys @window other\n"
        "mute w.2\n"
        "mute o.2\n"
        "key w 97\n"
        "key w 97 1\n"
        "key w 27\n"  // the world's own Escape still toggles full-screen
        "get w fullscreen\n"
        "mouse w 80 60 0\n"
        "mouse w 160 120 1\n"
        "mouse w 320 240 0 2\n"
        "wheel w -1.5 5 5\n"
        "unmute w.2\n"
        "mouse w 1 2 0\n",
        "--renderer raster");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(
        r.out_lines(),
        ElementsAre("w.2: init", "o.2: init", "k.0: key 97 a 0", "k.0: keyup 97 a 0", "k.0: key 97 A 1",
                    "k.0: keyup 97 A 1", "k.0: key 27 escape 0", "k.0: keyup 27 escape 0", "w fullscreen 1",
                    "p.0: pointer 80 60 0 0", "n.0: pointer -0.5 0.5 0 0",  //
                    "p.0: pointer 160 120 1 0", "n.0: pointer 0.0 0.0 1 0", "p.0: press 1", "n.0: press 1",
                    "p.0: pointer 320 240 0 2", "n.0: pointer 1.0 -1.0 0 2", "p.0: release 1",
                    "n.0: release 1", "p.0: wheel -1.5", "n.0: wheel -1.5", "w.2: mouse 1 2 0",
                    "p.0: pointer 1 2 0 0", "n.0: pointer -0.99375 0.9833333333333333 0 0"));
}

TEST(InputBoxes, AWindowMadeAfterTheBoxOrRenamedIsFollowedByName) {
    RunResult r = run_script(
        "new k kov.keys @window later\n"
        "new w zel.world @drawto later\n"
        "mute w.2\n"
        "key w 98\n"
        "set k window elsewhere\n"
        "key w 99\n"
        "free k\n"
        "key w 100\n"
        "echo done\n",
        "--renderer raster");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(), ElementsAre("w.2: init", "k.0: key 98 b 0", "k.0: keyup 98 b 0", "done"));
}

}  // namespace
}  // namespace kov::cli::testing
