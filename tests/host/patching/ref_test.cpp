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
        {"kov.ticker", {"  start\n", "  interval           float64 count 1  default 100.0\n"}},
        {"kov.counter",
         {"  set\n", "  max                long    count 1  default 2147483647\n",
          "  mode               symbol  count 1  default wrap\n"}},
        {"kov.ramp", {"  list\n", "  grain              float64 count 1  default 20.0\n"}},
        {"kov.lfo", {"  bang\n", "  shape              symbol  count 1  default sine\n"}},
        {"kov.scale", {"  float\n", "  in                 float64 count 2  default 0.0 1.0\n"}},
        {"kov.message", {"  anything\n", "attributes (0):\n"}},
        {"kov.keys", {"methods (0):\n", "  window             symbol  count 1  default \"\"\n"}},
        {"kov.pointer", {"methods (0):\n", "  normalized         long    count 1  default 0\n"}},
    };
    for (const Case &c : cases) {
        RunResult r = run_kovhost(std::string("ref ") + c.box);
        EXPECT_EQ(r.status, 0) << c.box << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string("class ") + c.box + " (made by the host)\n")) << c.box;
        EXPECT_EQ(r.err, "") << c.box;  // what a box made bare would say is not for this reader
        for (const std::string &line : c.lines) EXPECT_THAT(r.out, HasSubstr(line)) << c.box;
    }
    RunResult json = run_kovhost("ref --json kov.lfo");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr(R"({"name":"rate","type":"float64","count":1,"default":[1.0]})"));
}

}  // namespace
}  // namespace kov::cli::testing
