// The patching boxes as a patch author meets them: what each sends, at which millisecond, and
// one console line (nothing sent) for each wrong input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;

TEST(PatchingBoxes, WrongInputsAreOneLineEachAndSendNothing) {
    struct Case {
        const char *box;   // the new line's class and arguments
        const char *line;  // what is sent or set
        const char *error;
    };
    const Case cases[] = {
        {"kov.ticker", "set x interval -5", "x: interval must be more than 0 ms, not -5.0"},
        {"kov.ticker", "set x interval 0", "x: interval must be more than 0 ms, not 0.0"},
        {"kov.ticker", "set x interval nan", "x: interval must be a finite number, not nan"},
        {"kov.ticker", "send x start now", "x: start takes 0 values, not 1"},
        {"kov.ticker @interval -1", "echo made", "x: interval must be more than 0 ms, not -1.0"},
        {"kov.ticker 5", "echo made", "x: takes no arguments but its @attributes"},
        {"kov.counter", "send x set many", "x: set must be a number, not many"},
        {"kov.counter", "send x set", "x: set takes 1 value, not 0"},
        {"kov.counter @max 3", "send x set 4", "x: set takes a whole number from 0 to 3, not 4.0"},
        {"kov.counter", "set x min 1.5", "x: min must be a whole number, not 1.5"},
        {"kov.counter @max 3", "set x min 4", "x: min 4 is above max 3"},
        {"kov.counter", "set x mode bounce", "x: mode is wrap or clamp"},
        {"kov.ramp", "send x 1 -10", "x: the time must not be negative, not -10.0"},
        {"kov.ramp", "send x list 1", "x: a ramp takes TARGET… MS: at least two numbers, not 1"},
        {"kov.ramp", "send x list one 10", "x: a target must be a number, not one"},
        {"kov.ramp", "send x nan", "x: the value must be a finite number, not nan"},
        {"kov.ramp", "set x grain 0", "x: grain must be more than 0 ms, not 0.0"},
        {"kov.lfo", "set x shape wobble", "x: shape is sine, triangle, saw or square"},
        {"kov.lfo", "set x rate -1", "x: rate must not be negative, not -1.0"},
        {"kov.lfo", "set x rate inf", "x: rate must be a finite number, not inf"},
        {"kov.lfo", "set x amplitude 1 2", "x: amplitude takes 1 value, not 2"},
        {"kov.lfo", "set x interval -20", "x: interval must not be negative, not -20.0"},
        {"kov.lfo", "send x bang 1", "x: bang takes 0 values, not 1"},
        {"kov.scale", "send x nan", "x: the value must be a finite number, not nan"},
        {"kov.scale", "set x in 2 2", "x: in must be two different numbers, not 2.0 twice"},
        {"kov.scale", "set x out 1", "x: out takes 2 values, not 1"},
        {"kov.scale", "set x out 0 low", "x: out must be a number, not low"},
        {"kov.message \"go $1\"", "send x 1 2 3 4 5 6 7 8 9 10",
         "x: fills $1 to $9: at most 9 values, not 10"},
        {"kov.keys", "echo made",
         "x: watches no window: give @window NAME, the window's name (a world's drawto)"},
        {"kov.pointer @window", "echo made", "x: window takes one name, the window's (a world's drawto)"},
        {"kov.pointer @window w", "set x normalized yes", "x: normalized must be a number, not yes"},
    };
    for (const Case &c : cases) {
        const std::string script = std::string("new x ") + c.box + "\n" + c.line + "\n";
        RunResult r = run_script(script, "--renderer raster");
        const bool echoed = std::string_view(c.line) == "echo made";
        EXPECT_EQ(r.out_lines(), echoed ? std::vector<std::string>{"made"} : std::vector<std::string>{})
            << script;
        ASSERT_EQ(r.err_lines().size(), 1u) << script << r.err;
        // The line names the box, after the script line it came from.
        const std::string err = r.err_lines()[0];
        EXPECT_EQ(err.substr(err.find(": ") + 2), c.error) << script;
    }
}

TEST(PatchingBoxes, TheTickerBangsOnTheClockUntilStopped) {
    RunResult r = run_script(
        "new t kov.ticker @interval 40\n"
        "send t start\n"
        "run 100ms\n"
        "echo at 100\n"
        "set t interval 10\n"  // from the next bang on
        "run 31ms\n"           // [100, 131): the bang due at 130 is in it
        "echo at 131\n"
        "send t stop\n"
        "run 100ms\n"
        "send t 7\n"
        "send t 0\n"
        "run 100ms\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Bangs at 0, 40, 80; at 120 (the interval then was 40) and 130.
    EXPECT_THAT(r.out_lines(), ElementsAre("t.0: bang", "t.0: bang", "t.0: bang", "at 100", "t.0: bang",
                                           "t.0: bang", "at 131", "t.0: bang"));
}

// In real time the clock's thread fires the ticker and the bang leaves from low on the main
// thread: under --strict any rule broken on the way (an outlet used from the clock) fails the run.
TEST(PatchingBoxes, RealtimeTickerBangsFromLowAndBreaksNoRule) {
    RunResult r = run_script(
        "new t kov.ticker @interval 5\n"
        "new c kov.counter\n"
        "new w zel.world\n"
        "new m kov.message \"erase_color 0 0 $1 1\"\n"
        "connect t 0 c\nconnect c 0 m\nconnect m 0 w\n"
        "mute t.0\nmute m.0\nmute w.2\n"
        "send t 1\nrun 100ms\nsend t 0\n",
        "--realtime --strict --renderer raster");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // At least a few bangs in 100 ms of a loaded machine, counted from 0 without a gap.
    std::vector<std::string> lines;
    for (const std::string &l : r.out_lines())
        if (l.starts_with("c.0: ")) lines.push_back(l);
    ASSERT_GE(lines.size(), 3u) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "c.0: int " + std::to_string(i));
}

TEST(PatchingBoxes, TheCounterWrapsOrClampsAndTakesSetAndReset) {
    RunResult r = run_script(
        "new c kov.counter @min 1 @max 3\n"
        "new k kov.counter @min 1 @max 2 @mode clamp\n"
        "send c bang\nsend c bang\nsend c bang\nsend c bang\n"
        "send c set 3\nsend c bang\nsend c reset\nsend c bang\n"
        "send k bang\nsend k bang\nsend k bang\n"
        "get c max\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(),
                ElementsAre("c.0: int 1", "c.0: int 2", "c.0: int 3", "c.0: int 1", "c.0: int 3",
                            "c.0: int 1", "k.0: int 1", "k.0: int 2", "k.0: int 2", "c max 3"));
}

TEST(PatchingBoxes, TheRampStepsEveryGrainAndEndsOnItsTargets) {
    RunResult r = run_script(
        "new r kov.ramp @grain 25\n"
        "send r 10 100\n"
        "run 101ms\n"  // [0, 101): the step due at 100 ms, which ends the ramp, is in it
        "echo list\n"
        "send r list 1 2 50\n"  // from 10, and a second value from 0
        "run 60ms\n"
        "echo jump\n"
        "send r 7\n"
        "send r 0 0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(), ElementsAre("r.0: float 2.5", "r.0: float 5.0", "r.0: float 7.5",
                                           "r.0: float 10.0", "list", "r.0: list 5.5 1.0",
                                           "r.0: list 1.0 2.0", "jump", "r.0: float 7.0", "r.0: float 0.0"));
}

TEST(PatchingBoxes, TheLfoGivesEachShapeAtTheTimeOfTheBang) {
    // At 1 Hz a bang every 250 ms reads the wave at quarter turns.
    struct Case {
        const char *shape;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"sine", {"float 1.0", "float 0.0", "float -1.0", "float 0.0"}},
        {"triangle", {"float 1.0", "float 0.0", "float -1.0", "float 0.0"}},
        {"saw", {"float 0.5", "float -1.0", "float -0.5", "float 0.0"}},
        {"square", {"float 1.0", "float -1.0", "float -1.0", "float 1.0"}},
    };
    for (const Case &c : cases) {
        RunResult r = run_script(std::string("new l kov.lfo @rate 1 @shape ") + c.shape +
                                 "\nrun 250ms\nsend l bang\nrun 250ms\nsend l bang\nrun 250ms\nsend l bang\n"
                                 "run 250ms\nsend l bang\n");
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got;
        for (const std::string &line : r.out_lines()) {
            // Sine's zero crossings print as tiny numbers: rounded here to what they are.
            std::string v = line.substr(line.find(": ") + 2);
            if (v.find("e-1") != std::string::npos) v = v[6] == '-' ? "float -0.0" : "float 0.0";
            got.push_back(v == "float -0.0" ? "float 0.0" : v);
        }
        EXPECT_EQ(got, c.values) << c.shape;
    }
    RunResult running = run_script(
        "new l kov.lfo @rate 2 @amplitude 10 @offset 5 @shape saw @interval 125\n"
        "run 501ms\n"  // [0, 501): the value due at 500 ms is in it
        "set l interval 0\n"
        "run 500ms\n");
    EXPECT_EQ(running.status, 0) << running.err;
    EXPECT_THAT(running.out_lines(),
                ElementsAre("l.0: float 10.0", "l.0: float -5.0", "l.0: float 0.0", "l.0: float 5.0"));
}

TEST(PatchingBoxes, TheScaleMapsAndClips) {
    RunResult r = run_script(
        "new s kov.scale @in 0 127 @out -1 1\n"
        "new k kov.scale @in 0 10 @out 100 0 @clip 1\n"
        "send s 0\nsend s 127\nsend s 63.5\nsend s 254\n"
        "send k 5\nsend k 20\nsend k -3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(),
                ElementsAre("s.0: float -1.0", "s.0: float 1.0", "s.0: float 0.0", "s.0: float 3.0",
                            "k.0: float 50.0", "k.0: float 0.0", "k.0: float 100.0"));
}

TEST(PatchingBoxes, TheMessageFillsItsPlaceholders) {
    RunResult r = run_script(
        "new m kov.message \"position 0 $1 0\"\n"
        "send m bang\n"
        "send m 0.5\n"
        "send m bang\n"  // keeps what was filled last
        "send m set $2 $1 7\n"
        "send m 1 2\n"
        "new e kov.message\n"
        "send e bang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(), ElementsAre("m.0: position 0 0 0", "m.0: position 0 0.5 0",
                                           "m.0: position 0 0.5 0", "m.0: list 2 1 7", "e.0: bang"));
}

}  // namespace
}  // namespace kov::cli::testing
