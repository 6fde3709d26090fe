// The patch-script parser: word splitting, quoting, comments, word types, durations.
#include "kovhost/cli/script_parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kov::cli {
namespace {

using K = Word::Kind;

// Renders a parse as "L:5 F:2.5 S:abc Q:a b" so a table row can state it in one string.
std::string render(const ParsedLine &p) {
    if (!p.ok()) return "error: " + p.error;
    std::string out;
    for (const Word &w : p.words) {
        if (!out.empty()) out += ' ';
        switch (w.kind) {
            case K::long_:
                out += "L:" + std::to_string(w.l);
                break;
            case K::float_: {
                char buf[64];
                std::snprintf(buf, sizeof buf, "F:%.17g", w.f);
                out += buf;
                break;
            }
            case K::symbol:
                out += (w.quoted ? "Q:" : "S:") + w.text;
                break;
        }
    }
    return out;
}

TEST(ScriptParser, SplitsQuotesCommentsAndTypesWords) {
    struct Case {
        std::string line;
        const char *expect;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"   \t  ", ""},
        {"# only a comment", ""},
        {"send w  bang\t", "S:send S:w S:bang"},
        {"send w bang # trailing comment", "S:send S:w S:bang"},
        {"send w bang#glued comment", "S:send S:w S:bang"},
        {"set w fps 60 0.5 -3 +7 1e3 2.5E-2 .5 5.",
         "S:set S:w S:fps L:60 F:0.5 L:-3 L:7 F:1000 F:0.025000000000000001 F:0.5 F:5"},
        // Not wholly numbers, or numbers strtod would take but we don't: symbols.
        {"12ab 1.2.3 1e - + . e5 0x10 1e+", "S:12ab S:1.2.3 S:1e S:- S:+ S:. S:e5 S:0x10 S:1e+"},
        // What the host prints for values that are not numbers reads back; other spellings don't.
        {"nan inf -inf", "F:nan F:inf F:-inf"},
        {"NaN Inf +inf -nan infinity \"nan\"", "S:NaN S:Inf S:+inf S:-nan S:infinity Q:nan"},
        // Quoted words are symbols even when they read as numbers; blanks and # kept.
        {R"(echo "60" "a b" "#x" "")", "S:echo Q:60 Q:a b Q:#x Q:"},
        {R"(echo "say \"hi\"" "back\\slash")", R"(S:echo Q:say "hi" Q:back\slash)"},
        // \n and \t stand for a line break and a tab, so a shader's lines fit on one.
        {R"(code "void main() {\n\tx;\n}" "\\n")", "S:code Q:void main() {\n\tx;\n} Q:\\n"},
        // Quoted parts join their bare neighbours into one word.
        {R"(echo ab"c d"e)", "S:echo Q:abc de"},
        // A backslash outside quotes is an ordinary character.
        {R"(echo a\b)", R"(S:echo S:a\b)"},
        {"patcher \"##plugdevice##\"", "S:patcher Q:##plugdevice##"},
        {"line\r", "S:line"},
        // A control character other than tab fails the line, wherever it is.
        {std::string("send w \0bang", 12), "error: control character in line (byte 0x00 at column 8)"},
        {std::string("new w\0x zel.world", 18), "error: control character in line (byte 0x00 at column 6)"},
        {"echo \"a\x01"
         "b\"",
         "error: control character in line (byte 0x01 at column 8)"},
        {"echo a\rb", "error: control character in line (byte 0x0d at column 7)"},
        {"echo a\fb\vc", "error: control character in line (byte 0x0c at column 7)"},
        {"echo del\x7f", "error: control character in line (byte 0x7f at column 9)"},
        {"# even in a comment \x1b[2J", "error: control character in line (byte 0x1b at column 21)"},
        // Bytes that are not UTF-8 are a symbol's own bytes.
        {"echo \xff\xfe \xc3", "S:echo S:\xff\xfe S:\xc3"},
        {"big 9223372036854775807 -9223372036854775808",
         "S:big L:9223372036854775807 L:-9223372036854775808"},
        {"tiny 1e-400", "S:tiny F:0"},
        // Errors.
        {R"(echo "open)", "error: unterminated quote"},
        {R"(echo "ends in backslash\)", "error: unterminated quote"},
        {R"(echo "bad \q escape")", "error: unknown escape \\q in a quoted word"},
        {R"(echo "a \x41")", "error: unknown escape \\x in a quoted word"},
        {"big 9223372036854775808", "error: number out of range: 9223372036854775808"},
        {"big 1e999", "error: number out of range: 1e999"},
    };
    for (const Case &c : cases) EXPECT_EQ(render(parse_line(c.line)), c.expect) << "line: " << c.line;
}

TEST(ScriptParser, AMegabyteWordIsOneSymbol) {
    std::string word(1 << 20, 'x');
    ParsedLine p = parse_line("echo " + word);
    ASSERT_TRUE(p.ok()) << p.error;
    ASSERT_EQ(p.words.size(), 2u);
    EXPECT_EQ(p.words[1].text, word);
}

TEST(ScriptParser, RunRefusesMoreThanABillionSeconds) {
    for (const char *text : {"1000000001s", "1e30s", "1.0000001e12ms"}) {
        std::string error;
        EXPECT_FALSE(parse_duration(text, &error).has_value()) << text;
        EXPECT_EQ(error, std::string("run takes at most 1e9 s, not ") + text);
    }
}

TEST(ScriptParser, Durations) {
    struct Case {
        const char *text;
        double ms;  // < 0: rejected
    };
    const std::vector<Case> cases = {
        {"250ms", 250}, {"2s", 2000},    {"1.5s", 1500}, {"0ms", 0},     {"0.5ms", 0.5},   {"250", -1},
        {"ms", -1},     {"s", -1},       {"-5ms", -1},   {"1.5m", -1},   {"abcms", -1},    {"infs", -1},
        {"2 s", -1},    {"1e3ms", 1000}, {"nans", -1},   {"1e9s", 1e12}, {"1e12ms", 1e12},
    };
    for (const Case &c : cases) {
        std::string error;
        auto got = parse_duration(c.text, &error);
        if (c.ms < 0) {
            EXPECT_FALSE(got.has_value()) << c.text;
            EXPECT_NE(error.find("bad duration"), std::string::npos) << c.text;
        } else {
            ASSERT_TRUE(got.has_value()) << c.text << ": " << error;
            EXPECT_DOUBLE_EQ(*got, c.ms) << c.text;
        }
    }
}

}  // namespace
}  // namespace kov::cli
