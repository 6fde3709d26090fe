// `kovhost ref` for the classes the host makes itself: their messages and their attributes
// with the values an object is made with, as text and as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

TEST(HostRef, EachHostBoxClassShowsItsMessagesAndDefaults) {
    struct Case {
        const char *cls;
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"zel.gl.texture",
         {"class zel.gl.texture (made by the host)", "  zel_matrix", "  read",
          "  dim                long    count 2  default 256 256",
          "  filter             symbol  count 1  default linear",
          "  name               symbol  count 1  default a fresh name"}},
        {"zel.gl.shape",
         {"class zel.gl.shape (made by the host)", "  shape              symbol  count 1  default sphere",
          "  dim                long    count 2  default 20 20",
          "  ambient            float64 count 1  default 0.2",
          "  depth              long    count 1  default 1"}},
        {"zel.gl.cornerpin", {"  resetcorners", "  drawcorners        long    count 1  default 1"}},
        {"zel.window", {"  front", "  size               long    count 2  default 640 480"}},
    };
    for (const Case &c : cases) {
        RunResult r = run_kovhost(std::string("ref ") + c.cls);
        EXPECT_EQ(r.status, 0) << c.cls << r.err;
        for (const char *line : c.lines) EXPECT_THAT(r.out, HasSubstr(std::string(line) + "\n")) << c.cls;
    }
}

TEST(HostRef, JsonGivesEachDefaultAsValues) {
    RunResult r = run_kovhost("ref --json zel.gl.texture");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["class"], "zel.gl.texture");
    EXPECT_EQ(j["host"], true);
    EXPECT_EQ(j["methods"][1]["selector"], "read");
    std::map<std::string, nlohmann::json> defaults;
    for (const auto &a : j["attributes"]) defaults[a["name"]] = a["default"];
    EXPECT_EQ(defaults["dim"], nlohmann::json::parse("[256, 256]"));
    EXPECT_EQ(defaults["wrap"], nlohmann::json::parse(R"(["repeat"])"));
    EXPECT_TRUE(defaults["name"].is_null());
}

}  // namespace
}  // namespace kov::cli::testing
