// The README shows the frame scripts/demo renders (examples/render_to_image.kov): the copy in
// docs/images must hold the pixels the demo makes now. On a difference the fresh image is
// written beside the test binary, to look at and, once reviewed, copy over the old one.
#include <gtest/gtest.h>

#include <filesystem>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

TEST(ReadmeImage, IsTheFrameTheDemoRendersNow) {
    const std::string source = KOV_SOURCE_DIR;
    EXPECT_NE(read_file(source + "/README.md").find("docs/images/render_to_image.png"), std::string::npos);
    RunResult r = run_script(read_file(source + "/examples/render_to_image.kov"));
    ASSERT_EQ(r.status, 0) << r.err;
    RgbaImage now, shown;
    std::string error;
    ASSERT_TRUE(read_png(last_run_dir() + "/render_to_image.png", &now, &error)) << error;
    ASSERT_TRUE(read_png(source + "/docs/images/render_to_image.png", &shown, &error)) << error;
    if (now.width == shown.width && now.height == shown.height && now.pixels == shown.pixels) return;
    std::filesystem::copy_file(last_run_dir() + "/render_to_image.png", "render_to_image.png",
                               std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE()
        << "docs/images/render_to_image.png is not what examples/render_to_image.kov renders now; the "
           "fresh frame is render_to_image.png in the test's working folder";
}

}  // namespace
}  // namespace kov::cli::testing
