// kovhost run --strict and the console lines it counts: the four kinds of trouble that fail a
// strict run, where each console line says it came from (script line or clock frame), the
// same line repeated frame after frame collapsed, and values refused for an attribute's type.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const std::string kPlugins = KOV_TEST_PLUGIN_DIR;

TEST(StrictRun, EachKindOfTroubleFailsAStrictRunAndIsPrintedWithoutIt) {
    struct Case {
        const char *kind;
        std::string script;
        const char *printed;
        int status_without_strict;
    };
    const Case cases[] = {
        {"context violation", "new c context_breaker\nsend c bang\nrun 10ms\n",
         "frame 1 at 5 ms: kovhost: outlet_bang called from clock (allowed: main, low)", 0},
        {"error line from a companion", "new w zel.world\nfinalpass w nosuchtex\nset w enable 1\nrun 50ms\n",
         "w: zel_gl_cornerpin#3: no matrix or texture named nosuchtex", 0},
        {"unknown creation attribute", "new w zel.world @sizee 320 240\n", "t.kov:1: w: no attribute sizee",
         0},
        {"value of the wrong type", "new w zel.world\nset w fps 3O\n",
         "kovhost: t.kov:2: w: fps takes a float, not the symbol 3O", 1},
    };
    for (const Case &c : cases) {
        RunResult plain = run_script(c.script, "--path " + kPlugins);
        EXPECT_EQ(plain.status, c.status_without_strict) << c.kind << "\n" << plain.err;
        EXPECT_THAT(plain.err, HasSubstr(c.printed)) << c.kind;
        RunResult strict = run_script(c.script, "--strict --path " + kPlugins);
        EXPECT_EQ(strict.status, 1) << c.kind << "\n" << strict.err;
        EXPECT_THAT(strict.err, HasSubstr(c.printed)) << c.kind;
        EXPECT_EQ(strict.out, plain.out) << c.kind;
    }
    // A run with nothing to report passes under --strict.
    RunResult clean = run_script("new w zel.world\nset w fps 30\nset w enable 1\nrun 100ms\n", "--strict");
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
}

// A plug-in's memory mistakes are one line naming the call, the class and where, and the run
// goes on (glibc would abort it with 134); --strict fails the run on them, and on what only its
// checking finds: a listener, an object or an armed clock left at free, a getter writing past
// the one-atom array a reader gave it. The control, the same plug-in without a mistake, passes
// both.
TEST(StrictRun, APluginsMemoryMistakesAreNamedAndRefusedNotFatal) {
    const char *const bang_then_free = "send x bang\nrun 30ms\nfree x\necho after\n";
    const char *const get_then_free = "get x values\nfree x\necho after\n";
    struct Case {
        const char *fixture;
        const char *script;  // after "new x FIXTURE"
        const char *line;    // empty: none
        bool plain_prints;   // false: only --strict's checking finds it
    };
    const Case cases[] = {
        {"double_free", bang_then_free,
         "t.kov:4: kovhost: double free: zel_freebytes given a block already freed (in double_free's free)",
         true},
        {"object_as_block", bang_then_free,
         "t.kov:4: kovhost: wrong allocator: sysmem_freeptr given atomarray#1, a host object with a free of "
         "its own (in object_as_block's free)",
         true},
        {"call_after_free", bang_then_free,
         "t.kov:4: kovhost: use after free: zel_object_method_imp called on zel_gl_node#1 after its free (in "
         "call_after_free's free)",
         true},
        // The two free functions share malloc here: pairing them wrongly is for --strict to find.
        {"wrong_allocator", bang_then_free,
         "t.kov:4: kovhost: wrong allocator: sysmem_freeptr given a block that zel_freebytes takes back (in "
         "wrong_allocator's free)",
         false},
        // Answers eight atoms in a block of two: the count is refused, the answer empty.
        {"getter_count", get_then_free,
         "t.kov:2: kovhost: getter count: getter_count's getter of values answered 8 atoms in a block of 2",
         true},
        // Writes four atoms whatever it is given: a reader's one atom is the host's guarded copy.
        {"getter_overrun", get_then_free,
         "t.kov:2: kovhost: getter overrun: getter_overrun's getter of values wrote past the 1 atom it was "
         "given",
         false},
        {"leak_companion", bang_then_free,
         "t.kov:4: kovhost: leak at free: x leaves zel_gl_node#1 live after its free", false},
        // A second clock never freed: still armed at the free, its tick would reach the freed box.
        {"clock_left_armed", bang_then_free,
         "t.kov:4: kovhost: clock armed at free: x leaves clock#2 armed after its free; its tick is "
         "cancelled",
         false},
        // Frees itself from its own method: freed once the method has returned, not under it.
        {"free_self", "send x bang\nrun 30ms\necho after\n",
         "t.kov:2: kovhost: free under its own call: object_free given x while its method bang runs; freed "
         "once it returns",
         true},
        {"control", bang_then_free, "", false},
        {"control", get_then_free, "", false},
    };
    const std::string dir = KOV_FIXTURE_PLUGIN_DIR;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string script = std::string("new x ") + c.fixture + "\n" + c.script;
        RunResult plain = run_script(script, "--path " + dir);
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_THAT(plain.out, HasSubstr("after")) << "the run went on";
        if (c.plain_prints) {
            EXPECT_THAT(plain.err_lines(), ElementsAre(c.line));
        } else {
            EXPECT_EQ(plain.err, "");
        }
        RunResult strict = run_script(script, "--strict --path " + dir);
        EXPECT_THAT(strict.out, HasSubstr("after")) << "the run went on";
        if (*c.line) {
            EXPECT_EQ(strict.status, 1) << strict.err;
            EXPECT_THAT(strict.err_lines(), ElementsAre(c.line, HasSubstr("--strict: the run failed")));
        } else {
            EXPECT_EQ(strict.status, 0) << strict.err;
            EXPECT_EQ(strict.err, "");
        }
    }
    RunResult listening = run_script("new x listens_after_free\nfree x\n", "--strict --path " + dir);
    EXPECT_EQ(listening.status, 1);
    EXPECT_THAT(listening.err, HasSubstr("t.kov:2: kovhost: listens after free: x still listens under"));
}

TEST(ConsoleLines, SayWhichScriptLineOrFrameCausedThem) {
    RunResult r = run_script(
        "echo start\n"
        "new w zel.world @sizee 1\n"
        "new c context_breaker\n"
        "send c bang\n"
        "run 10ms\n"
        "send w nosuchmessage\n",
        "--path " + kPlugins);
    EXPECT_THAT(r.err_lines(),
                ElementsAre("t.kov:2: w: no attribute sizee",
                            "frame 1 at 5 ms: kovhost: outlet_bang called from clock (allowed: main, low)",
                            "t.kov:6: w: doesn't understand \"nosuchmessage\""));
}

// Frame after frame the same line prints once and then its count, when another line comes and
// when the run ends.
TEST(ConsoleLines, TheSameLineFrameAfterFrameCollapses) {
    RunResult r = run_script(
        "new w zel.world\n"
        "finalpass w a\n"
        "set w enable 1\n"
        "run 100ms\n"
        "finalpass w b\n"
        "run 100ms\n");
    EXPECT_THAT(
        r.err_lines(),
        ElementsAre(
            MatchesRegex("frame [0-9]+ at [0-9.]+ ms: w: zel_gl_cornerpin#3: no matrix or texture named a"),
            MatchesRegex("\\(repeated [0-9]+ times\\)"),
            MatchesRegex("frame [0-9]+ at [0-9.]+ ms: w: zel_gl_cornerpin#3: no matrix or texture named b"),
            MatchesRegex("\\(repeated [0-9]+ times\\)")))
        << r.err;
}

// Each attribute type against the values it takes and refuses: a refused line fails and the
// attribute keeps its value; `new` with a refused @attribute makes nothing. typed_attributes
// has one attribute of each type; the probe's arr and fa are lists.
TEST(AttributeTypes, ValuesOfTheWrongTypeAreRefusedAndChangeNothing) {
    struct Case {
        bool probe;           // on the probe's list attributes, else on typed_attributes
        const char *set;      // "ATTR VALUE..."
        const char *refusal;  // empty: accepted
    };
    const Case cases[] = {
        {false, "l 3O", "p: l takes a long, not the symbol 3O"},
        {false, "l 7", ""},
        {false, "l 2.5", ""},
        {false, "c x", "p: c takes a char, not the symbol x"},
        {false, "c 200", ""},
        {false, "f 3O", "p: f takes a float, not the symbol 3O"},
        {false, "f \"1.5\"", "p: f takes a float, not the symbol 1.5"},
        {false, "f 2", ""},
        {false, "d nine", "p: d takes a float, not the symbol nine"},
        {false, "d 0.25", ""},
        {false, "s 5", "p: s takes a symbol, not the long 5"},
        {false, "s 1.5", "p: s takes a symbol, not the float 1.5"},
        {false, "s \"5\"", ""},
        {false, "s word", ""},
        {false, "a word", ""},
        {false, "a 5", ""},
        {true, "arr 1 x 3", "p: arr takes a long, not the symbol x"},
        {true, "arr 1 2 3", ""},
        {true, "fa 1 x", "p: fa takes a float, not the symbol x"},
        {true, "fa 1 2", ""},
        {false, "l 1 2", "p: l takes one value, not 2"},
        {true, "arr 1 2 3 4", "p: arr takes at most 3 values, not 4"},
        {true, "fa 1 2 3", "p: fa takes at most 2 values, not 3"},
        // A setter that refuses without a word: the host's line says which value.
        {false, "q -1", "p: q refused the value -1"},
        {false, "q 4", ""},
    };
    for (const Case &c : cases) {
        std::string attr = std::string(c.set).substr(0, std::string(c.set).find(' '));
        std::string make = c.probe ? "load " + kPlugins + "/probe_plugin.so\nnew p probe\n"
                                   : "echo -\nnew p typed_attributes\n";
        RunResult r = run_script(make + "get p " + attr + "\nset p " + c.set + "\nget p " + attr + "\n",
                                 "--path " + kPlugins);
        std::vector<std::string> out = r.out_lines();
        if (!c.probe) out.erase(out.begin());  // the echo
        ASSERT_EQ(out.size(), 2u) << c.set << "\n" << r.out << r.err;
        if (*c.refusal) {
            EXPECT_EQ(r.status, 1) << c.set;
            EXPECT_THAT(r.err_lines(), ElementsAre("kovhost: t.kov:4: " + std::string(c.refusal))) << c.set;
            EXPECT_EQ(out[1], out[0]) << c.set << ": the value changed";
        } else {
            EXPECT_EQ(r.status, 0) << c.set << "\n" << r.err;
            EXPECT_NE(out[1], out[0]) << c.set << ": the value did not change";
        }
    }
    RunResult made = run_script("new p typed_attributes @f x\nget p f\n", "--path " + kPlugins);
    EXPECT_EQ(made.status, 1);
    EXPECT_THAT(made.err, HasSubstr("kovhost: t.kov:1: p: f takes a float, not the symbol x"));
    EXPECT_THAT(made.err, HasSubstr("kovhost: t.kov:2: no box named p"));
    RunResult good =
        run_script("new p typed_attributes @c 9 @s word\nget p c\nget p s\n", "--path " + kPlugins);
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_THAT(good.out_lines(), ElementsAre("p c 9", "p s word"));
}

}  // namespace
}  // namespace kov::cli::testing
