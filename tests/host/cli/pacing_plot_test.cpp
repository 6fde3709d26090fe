// The --stats=FILE.svg plot: a well-formed SVG document with one mark per tick, the missed
// frame slots marked and every interval in the histogram; written by a real run.
#include "kovhost/cli/pacing_plot.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

// Checks the XML well-formedness rules an SVG viewer relies on: one root element, every tag
// closed in order, attribute values quoted, no stray '<' or '&' in text or values. Answers
// what is wrong, or empty.
std::string xml_fault(const std::string &doc) {
    static const std::regex entity(R"(&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);)");
    auto bad_text = [&](const std::string &t) {
        for (size_t i = t.find('&'); i != std::string::npos; i = t.find('&', i + 1)) {
            std::smatch m;
            std::string rest = t.substr(i);
            if (!std::regex_search(rest, m, entity, std::regex_constants::match_continuous)) return true;
        }
        return t.find('<') != std::string::npos;
    };
    std::vector<std::string> open;
    int roots = 0;
    size_t at = 0;
    if (doc.starts_with("<?xml")) at = doc.find("?>") + 2;
    static const std::regex tag(R"re(<(/?)([A-Za-z][\w:.-]*)((?:\s+[\w:.-]+\s*=\s*"[^"]*")*)\s*(/?)>)re");
    static const std::regex attr(R"re(([\w:.-]+)\s*=\s*"([^"]*)")re");
    while (at < doc.size()) {
        size_t lt = doc.find('<', at);
        std::string between = doc.substr(at, lt == std::string::npos ? std::string::npos : lt - at);
        if (bad_text(between)) return "bad text: " + between;
        if (open.empty() && between.find_first_not_of(" \n\t\r") != std::string::npos)
            return "text outside the root";
        if (lt == std::string::npos) break;
        std::smatch m;
        std::string rest = doc.substr(lt);
        if (!std::regex_search(rest, m, tag, std::regex_constants::match_continuous))
            return "bad tag at " + rest.substr(0, 40);
        std::string attrs = m[3];
        for (std::sregex_iterator it(attrs.begin(), attrs.end(), attr), end; it != end; ++it)
            if (bad_text((*it)[2])) return "bad attribute value " + (*it)[2].str();
        if (m[1] == "/") {
            if (open.empty() || open.back() != m[2]) return "</" + m[2].str() + "> closes nothing open";
            open.pop_back();
        } else {
            if (open.empty() && ++roots > 1) return "more than one root";
            if (m[4] != "/") open.push_back(m[2]);
        }
        at = lt + m.length(0);
    }
    if (!open.empty()) return "<" + open.back() + "> never closed";
    return roots == 1 ? "" : "no root";
}

size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
    return n;
}

TEST(PacingPlot, TheCheckerCatchesWhatAViewerWouldRefuse) {
    EXPECT_EQ(xml_fault("<svg><g></g><text>a &amp; b</text></svg>"), "");
    for (const char *bad : {"<svg><g></svg>", "<svg></svg><svg></svg>", "<svg><text>a & b</text></svg>",
                            "<svg x=\"<\"/>", "<svg x=1/>", "<svg>"})
        EXPECT_NE(xml_fault(bad), "") << bad;
}

TEST(PacingPlot, OneMarkPerTickTheMissedSlotsAndEveryInterval) {
    ClockFigures f;
    f.frames = 10;
    f.dropped = 1;
    // Ten ticks 16.667 ms apart asked, one of them (the seventh) a whole slot late.
    for (int i = 0; i < 10; ++i) {
        f.deadline_ms.push_back(i * 16.667);
        f.lateness_ms.push_back(i == 6 ? 18.0 : 0.1 * i);
    }
    std::string svg = pacing_svg({{"w<&\"1\">", f}, {"v", ClockFigures{}}});
    EXPECT_EQ(xml_fault(svg), "") << svg;
    EXPECT_EQ(count(svg, "<circle class=\"tick\""), 10u);
    EXPECT_EQ(count(svg, "<line class=\"dropped\""), 1u);
    // The histogram holds all nine intervals.
    std::regex bin(R"(<rect class="bin"[^>]*><title>([0-9]+)</title>)");
    size_t in_bins = 0;
    for (std::sregex_iterator it(svg.begin(), svg.end(), bin), end; it != end; ++it)
        in_bins += std::stoul((*it)[1]);
    EXPECT_EQ(in_bins, 9u);
    EXPECT_THAT(svg, HasSubstr("w&lt;&amp;&quot;1&quot;&gt;: 10 frames, 1 dropped"));
}

TEST(PacingPlot, ARunWithStatsEqualsFileWritesThePlot) {
    RunResult r = run_script("new w zel.world\nset w enable 1\nrun 1s\n", "--stats=pace.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(r.out, frames, std::regex("stats w frames ([0-9]+) "))) << r.out;
    std::string svg = read_file(last_run_dir() + "/pace.svg");
    EXPECT_EQ(xml_fault(svg), "");
    EXPECT_EQ(count(svg, "<circle class=\"tick\""), std::stoul(frames[1])) << r.out;
    EXPECT_EQ(count(svg, "<line class=\"dropped\""), 0u);
    // A target that can't be written fails the run with the reason; the figures still print.
    const std::string dir = ::testing::TempDir() + "/a_folder.svg";
    std::filesystem::create_directories(dir);
    RunResult folder = run_script("new w zel.world\nset w enable 1\nrun 100ms\n", "--stats=" + dir);
    EXPECT_EQ(folder.status, 1);
    EXPECT_THAT(folder.err, HasSubstr("kovhost: cannot write the plot " + dir + ": it is a folder"));
    EXPECT_THAT(folder.out, HasSubstr("stats w frames"));
    // Only an .svg name is taken, as a usage error before anything runs.
    RunResult named = run_script("echo ran\n", "--stats=pace.png");
    EXPECT_EQ(named.status, 2);
    EXPECT_THAT(named.err, HasSubstr("--stats=FILE draws an SVG plot: FILE must end in .svg, not pace.png"));
    EXPECT_EQ(named.out, "");
}

}  // namespace
}  // namespace kov::cli::testing
