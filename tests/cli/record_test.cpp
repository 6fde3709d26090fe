// `record NAME.K DIR`: every matrix that leaves the outlet, from `record` to `record off`, as
// DIR/000001.png, DIR/000002.png..., each holding the frame its message announced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using ::testing::HasSubstr;

using Rgba = std::array<uint8_t, 4>;

// Every pixel of the file is one colour: that colour, else a pixel that differs.
Rgba uniform_colour(const std::string &file) {
    RgbaImage img;
    std::string error;
    EXPECT_TRUE(read_png(file, &img, &error)) << file << ": " << error;
    if (img.pixels.empty()) return {};
    Rgba first{img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]};
    EXPECT_EQ(img.width, 32);
    EXPECT_EQ(img.height, 24);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        Rgba p{img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
        if (p != first) return p;
    }
    return first;
}

TEST(Record, WritesEveryFrameThatLeavesTheOutletUntilOff) {
    for (const char *renderer : {"gl", "raster"}) {
        // The read-back hands each frame over at the next one: bang 2 sends bang 1's frame.
        RunResult r = run_script(
            "new w zel.world @size 32 24\n"
            "set w erase_color 1.0 0.0 0.0 1.0\n"
            "set w output_matrix 1\n"
            "record w.0 frames\n"
            "send w bang\n"
            "send w bang\n"
            "set w erase_color 0.0 1.0 0.0 1.0\n"
            "send w bang\n"
            "send w bang\n"
            "record off\n"
            "send w bang\n",
            std::string("--renderer ") + renderer);
        ASSERT_EQ(r.status, 0) << renderer << "\n" << r.err;
        const std::string dir = last_run_dir() + "/frames/";
        std::vector<std::string> files;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files, (std::vector<std::string>{"000001.png", "000002.png", "000003.png"})) << renderer;
        const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
        EXPECT_EQ(uniform_colour(dir + files[0]), red) << renderer;
        EXPECT_EQ(uniform_colour(dir + files[1]), red) << renderer;
        EXPECT_EQ(uniform_colour(dir + files[2]), green) << renderer;
    }
}

TEST(Record, RefusesWhatItCannotRecord) {
    const std::pair<const char *, const char *> cases[] = {
        {"record nobody.0 frames", "record takes NAME.K, outlet K of a box NAME, not nobody.0"},
        {"record w frames", "record takes NAME.K, outlet K of a box NAME, not w"},
        {"record w.x frames", "record takes NAME.K, outlet K of a box NAME, not w.x"},
        {"record w.0 afile.png", "cannot record into afile.png"},
        {"record on", "usage: record NAME.K DIR | record off"},
    };
    for (const auto &[line, message] : cases) {
        RunResult r = run_script(std::string("new w zel.world\nmatrix m 1 1 checker\nsave m afile.png\n") +
                                 line + "\n");
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_THAT(r.err, HasSubstr(message)) << line;
    }
}

}  // namespace
}  // namespace kov::cli::testing
