// Cords between boxes as a script makes them: what arrives where, in which order, at which
// millisecond, and what happens to a loop and to a cord whose box is freed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The script's echo lines mark the milliseconds: each value printed between two marks left at
// the time the marks bracket.
TEST(Cords, AChainFromATickerToAWorldAttributeDeliversAtItsMilliseconds) {
    RunResult r = run_script(
        "new w zel.world\n"
        "new t kov.ticker @interval 250\n"
        "new c kov.counter @min 1 @max 2\n"
        "new m kov.message \"position 0 $1 0\"\n"
        "connect t 0 c\n"
        "connect c 0 m\n"
        "connect m 0 w\n"
        "send t 1\n"
        "echo at 0\n"
        "get w position\n"
        "run 249ms\n"
        "echo at 249\n"
        "run 2ms\n"  // a run covers [start, end): 249 to 251 holds the bang at 250
        "echo at 251\n"
        "get w position\n"
        "run 250ms\n"
        "echo at 501\n"
        "get w position\n"
        "send t 0\n"
        "run 1s\n"
        "echo stopped\n",
        "--renderer raster --strict");  // strict: any context rule broken fails the run
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(
        r.out_lines(),
        ElementsAre("w.2: init", "t.0: bang", "c.0: int 1", "m.0: position 0 1 0", "at 0",
                    "w position 0.0 1.0 0.0", "at 249", "t.0: bang", "c.0: int 2", "m.0: position 0 2 0",
                    "at 251", "w position 0.0 2.0 0.0", "t.0: bang", "c.0: int 1", "m.0: position 0 1 0",
                    "at 501", "w position 0.0 1.0 0.0", "stopped"));
}

TEST(Cords, FanOutDeliversInTheOrderTheCordsWereMadeEachDepthFirst) {
    RunResult r = run_script(
        "new a kov.message 5\n"
        "new b kov.message $1\n"
        "new b2 kov.message deeper $1\n"
        "new c kov.message c $1\n"
        "connect a 0 b\n"
        "connect a 0 c\n"
        "connect b 0 b2\n"
        "send a bang\n"
        "disconnect a 0 b\n"
        "connect a 0 b\n"
        "send a bang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(), ElementsAre("a.0: int 5", "b.0: int 5", "b2.0: deeper 5", "c.0: c 5",  //
                                           "a.0: int 5", "c.0: c 5", "b.0: int 5", "b2.0: deeper 5"));
}

TEST(Cords, ALoopStopsWithOneLineNamingItAndTheRunGoesOn) {
    const std::string script =
        "new a kov.message bang\n"
        "new b kov.message bang\n"
        "connect a 0 b\n"
        "connect b 0 a\n"
        "connect b 0 a 0\n"  // a second cord between the same ends is refused
        "mute a.0\n"
        "mute b.0\n"
        "send a bang\n"
        "echo still running\n";
    RunResult r = run_script(script);
    EXPECT_EQ(r.status, 1);  // the refused second cord
    EXPECT_THAT(r.out_lines(), ElementsAre("still running"));
    ASSERT_EQ(r.err_lines().size(), 2u) << r.err;
    EXPECT_EQ(r.err_lines()[0], "kovhost: t.kov:5: there is a cord from b.0 to a.0 already");
    // A sanitizer build's frames are large enough that the stack's end comes before the depth,
    // at a depth that moves with the stack's placement.
    EXPECT_THAT(
        r.err_lines()[1],
        MatchesRegex(
            "t.kov:8: (a: a loop of cords \\(a.0 -> b.0 -> a.0\\) went 1000 deliveries deep|"
            "(a: a loop of cords \\(a.0 -> b.0 -> a.0|b: a loop of cords \\(b.0 -> a.0 -> b.0)\\) "
            "went [0-9]+ deliveries deep, as deep as the stack allows): the message was dropped there"));

    RunResult strict = run_script(
        "new a kov.message bang\nnew b kov.message bang\nconnect a 0 b\nconnect b 0 a\n"
        "send a bang\necho still running\n",
        "--strict --quiet");
    EXPECT_EQ(strict.status, 1);
    EXPECT_THAT(strict.out_lines(), ElementsAre("still running"));
    EXPECT_THAT(strict.err, HasSubstr("a loop of cords"));
    EXPECT_THAT(strict.err, HasSubstr("--strict: the run failed: 1 console line"));
}

// On a small stack the loop is stopped short of the depth, where a crash would have ended the run.
// Where the stack's end falls, and so which box is sending then, moves with the stack's placement.
TEST(Cords, ALoopOnASmallStackStopsBeforeItsEnd) {
    RunResult r = run_script_with_stack(
        "new a kov.message bang\nnew b kov.message bang\nconnect a 0 b\nconnect b 0 a\n"
        "mute a.0\nmute b.0\nsend a bang\necho still running\n",
        512);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(), ElementsAre("still running"));
    ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
    EXPECT_THAT(r.err_lines()[0], MatchesRegex("t.kov:7: (a: a loop of cords \\(a.0 -> b.0 -> a.0|b: a loop "
                                               "of cords \\(b.0 -> a.0 -> b.0)\\) went [0-9]+ "
                                               "deliveries deep, as deep as the stack allows: .*"));
}

// Under the address sanitizer a delivery to the freed box would be a read of freed memory.
TEST(Cords, ACordToOrFromAFreedBoxDeliversNothing) {
    RunResult r = run_script(
        "new a kov.message 1\n"
        "new b kov.message b $1\n"
        "new c kov.message c $1\n"
        "connect a 0 b\n"
        "connect c 0 a\n"
        "free b\n"
        "send a bang\n"
        "new b kov.message again $1\n"  // a new box in the same place hears nothing either
        "send a bang\n"
        "free a\n"
        "send c bang\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out_lines(), ElementsAre("a.0: int 1", "a.0: int 1", "c.0: c 0"));
}

TEST(Cords, BadCordsAreOneLineEachAndChangeNothing) {
    struct Case {
        const char *line;
        const char *error;
    };
    const Case cases[] = {
        {"connect a 1 b", "a has no outlet 1: its outlets are 0 to 0"},
        {"connect a x b", "the outlet K must be an integer, not x"},
        {"connect a 0 nobody", "no box named nobody"},
        {"connect a 0 b 1", "b has no inlet 1: a box has one inlet, 0"},
        {"connect a 0", "usage: connect A K B [J]"},
        {"disconnect a 0 b", "there is no cord from a.0 to b.0"},
    };
    for (const Case &c : cases) {
        RunResult r = run_script(std::string("new a kov.message 1\nnew b kov.message b $1\n") + c.line +
                                 "\nsend a bang\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_THAT(r.err_lines(), ElementsAre(std::string("kovhost: t.kov:3: ") + c.error)) << c.line;
        EXPECT_THAT(r.out_lines(), ElementsAre("a.0: int 1")) << c.line;
    }
}

TEST(Cords, TheTraceShowsEachDelivery) {
    RunResult r = run_script(
        "new a kov.message 1\n"
        "new b kov.message b $1\n"
        "connect a 0 b\n"
        "trace on\n"
        "send a bang\n"
        "trace off\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(),
                ElementsAre("~ a <- bang", "a.0: int 1", "~ a.0 -> b.0", "~ b <- int 1", "b.0: b 1"));
}

}  // namespace
}  // namespace kov::cli::testing
