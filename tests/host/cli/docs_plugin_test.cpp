// The gradient plug-in of docs/plugins.md, built from the page's own code: it does what the
// page says it does under run --strict (its getter, its pixels, its outlets), and validate
// finds nothing wrong with it, since a plug-in author will copy it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.hpp"
#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::ElementsAre;

const std::string kDocsPlugins = KOV_DOCS_PLUGIN_DIR;

TEST(DocsPlugin, TheGradientDoesWhatThePageSays) {
    RunResult r = run_script(
        "matrix m 4 1 rgba 0 0 0 0\n"
        "new g gradient @level 200\n"
        "get g level\n"
        "send g zel_matrix m\n"
        "set g level 900\n"
        "get g level\n"
        "send g zel_matrix nowhere\n"
        "save m ramp.png\n",
        "--strict --path " + kDocsPlugins);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The getter answers the level clamped; a name that is no matrix is passed over.
    EXPECT_THAT(r.out_lines(), ElementsAre("g level 200", "g.0: zel_matrix m", "g.1: int 1", "g level 255"));
    RgbaImage img;
    std::string error;
    ASSERT_TRUE(read_png(last_run_dir() + "/ramp.png", &img, &error)) << error;
    ASSERT_EQ(img.width, 4);
    const uint8_t grey[4] = {0, 66, 133, 200};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(img.pixels[size_t(x) * 4], grey[x]) << x;
        EXPECT_EQ(img.pixels[size_t(x) * 4 + 1], grey[x]) << x;
        EXPECT_EQ(img.pixels[size_t(x) * 4 + 3], 255) << x;
    }
}

TEST(DocsPlugin, ValidatePassesTheGradient) {
    Child child({"validate", "--level", "2", "--seed", "11", kDocsPlugins + "/gradient.so"},
                std::filesystem::temp_directory_path().string());
    ChildResult r = child.finish();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("fail ")));
}

}  // namespace
}  // namespace kov::cli::testing
