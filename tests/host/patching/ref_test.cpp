// `kovhost ref` answers for the patching boxes as it does for a plug-in's classes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

TEST(PatchingReference, EveryBoxListsItsMessagesAndAttributes) {
    struct Case {
        const char *box;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"kov.ticker", {"  start           direct", "  interval           float64 count 1"}},
        {"kov.counter", {"  set             direct    long", "  mode               symbol  count 1"}},
        {"kov.ramp", {"  list            direct    any", "  grain              float64 count 1"}},
        {"kov.lfo", {"  bang            direct", "  shape              symbol  count 1"}},
        {"kov.scale", {"  float           direct    float", "  in                 float64 count 2"}},
        {"kov.message", {"  set             direct    any", "attributes (0):"}},
        {"kov.keys", {"methods (0):", "  window             symbol  count 1"}},
        {"kov.pointer", {"methods (0):", "  normalized         long    count 1"}},
    };
    for (const Case &c : cases) {
        RunResult r = run_kovhost(std::string("ref ") + c.box);
        EXPECT_EQ(r.status, 0) << c.box << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string("class ") + c.box + "\n")) << c.box;
        for (const std::string &line : c.lines) EXPECT_THAT(r.out, HasSubstr(line)) << c.box;
    }
    RunResult json = run_kovhost("ref --json kov.lfo");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr(R"({"name":"rate","type":"float64","count":1,"flags":"0x00000000")"));
}

}  // namespace
}  // namespace kov::cli::testing
