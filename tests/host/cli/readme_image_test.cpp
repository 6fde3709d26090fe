// The README shows the frames of two examples: the one scripts/demo renders
// (examples/render_to_image.kov) and a scene of shapes (examples/shapes.kov). Each copy in
// docs/images must hold the pixels its example makes now. On a difference the fresh image is
// written beside the test binary, to look at and, once reviewed, copy over the old one.
#include <gtest/gtest.h>

#include <filesystem>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

TEST(ReadmeImage, EachIsTheFrameItsExampleRendersNow) {
    const std::string source = KOV_SOURCE_DIR;
    for (const char *name : {"render_to_image", "shapes"}) {
        SCOPED_TRACE(name);
        const std::string png = std::string(name) + ".png";
        EXPECT_NE(read_file(source + "/README.md").find("docs/images/" + png), std::string::npos);
        RunResult r = run_script(read_file(source + "/examples/" + name + ".kov"));
        ASSERT_EQ(r.status, 0) << r.err;
        RgbaImage now, shown;
        std::string error;
        ASSERT_TRUE(read_png(last_run_dir() + "/" + png, &now, &error)) << error;
        ASSERT_TRUE(read_png(source + "/docs/images/" + png, &shown, &error)) << error;
        if (now.width == shown.width && now.height == shown.height && now.pixels == shown.pixels) continue;
        std::filesystem::copy_file(last_run_dir() + "/" + png, png,
                                   std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << "docs/images/" << png << " is not what examples/" << name
                      << ".kov renders now; the fresh frame is " << png << " in the test's working folder";
    }
}

}  // namespace
}  // namespace kov::cli::testing
