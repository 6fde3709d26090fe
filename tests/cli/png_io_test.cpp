// PNG reading and writing: round trips, format conversion on read, and clean failures.
#include "kovhost/cli/png_io.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace kov::cli {
namespace {

namespace fs = std::filesystem;

class PngIo : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kovhost_png_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char *name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

RgbaImage sample(int w, int h) {
    RgbaImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    return img;
}

TEST_F(PngIo, RoundTripKeepsEveryByteIncludingAlpha) {
    RgbaImage img = sample(5, 3);
    std::string error;
    ASSERT_TRUE(write_png(path("a.png"), img, &error)) << error;
    RgbaImage back;
    ASSERT_TRUE(read_png(path("a.png"), &back, &error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, img.pixels);
}

TEST_F(PngIo, GreyImageReadsAsOpaqueRgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_GRAY;
    const uint8_t grey[2] = {0, 200};
    ASSERT_TRUE(png_image_write_to_file(&image, path("g.png").c_str(), 0, grey, 0, nullptr));
    RgbaImage back;
    std::string error;
    ASSERT_TRUE(read_png(path("g.png"), &back, &error)) << error;
    EXPECT_EQ(back.pixels, (std::vector<uint8_t>{0, 0, 0, 255, 200, 200, 200, 255}));
}

TEST_F(PngIo, ReadFailuresSayWhy) {
    std::ofstream(path("text.png")) << "this is not an image\n";
    std::ofstream(path("short.png")) << "\x89PN";
    std::string error;
    ASSERT_TRUE(write_png(path("whole.png"), sample(64, 64), &error));
    fs::resize_file(path("whole.png"), fs::file_size(path("whole.png")) / 2);

    struct Case {
        const char *file;
        const char *reason;
    };
    for (const Case &c : {Case{"missing.png", "No such file"}, Case{"text.png", "not a PNG file"},
                          Case{"short.png", "not a PNG file"}, Case{"whole.png", "unreadable PNG"}}) {
        RgbaImage out;
        error.clear();
        EXPECT_FALSE(read_png(path(c.file), &out, &error)) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
        EXPECT_EQ(out.width, 0) << c.file;
    }
}

TEST_F(PngIo, FailedWriteLeavesNothingAndKeepsOldFile) {
    std::string error;
    EXPECT_FALSE(write_png(path("no/such/dir/x.png"), sample(2, 2), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(path("no")));

    ASSERT_TRUE(write_png(path("keep.png"), sample(2, 2), &error));
    auto before = fs::file_size(path("keep.png"));
    RgbaImage bad{3, 3, std::vector<uint8_t>(5)};  // wrong buffer size
    EXPECT_FALSE(write_png(path("keep.png"), bad, &error));
    EXPECT_EQ(fs::file_size(path("keep.png")), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

}  // namespace
}  // namespace kov::cli
