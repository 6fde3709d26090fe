// examples/live.kov plays by itself: run in virtual time for a while instead of until its window
// is closed, its cords move the torus, step its colour and take the keys' speed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;

TEST(LiveExample, ItsCordsMoveTheTorusStepItsColourAndTakeTheSpeed) {
    std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/live.kov");
    const std::string last = "run until-closed\n";
    ASSERT_TRUE(script.ends_with(last));
    script.resize(script.size() - last.size());
    // At 0.5 Hz the swing is back at its middle at 2 s, and at its right at 2.5 s. A run covers
    // [start, end): each goes 10 ms past, so that the ticks due at 2 s and 2.5 s are in it.
    script +=
        "run 2010ms\nget ring position\nget ring color\n"
        "run 500ms\nget ring position\n"
        "key w 57\nget swing rate\n";
    RunResult r = run_script(script, "--renderer raster --strict", "live.kov");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out_lines(),
                ElementsAre("w.2: init", "ring position 0.0 0.0 0.0", "ring color 0.8 0.5 0.2 1.0",
                            "ring position 0.6 0.0 0.0", "keys.0: key 57 9 0", "speed.0: float 2.0",
                            "rate.0: rate 2.0", "keys.0: keyup 57 9 0", "speed.0: float 2.0",
                            "rate.0: rate 2.0", "swing rate 2.0"));
}

}  // namespace
}  // namespace kov::cli::testing
