// PNG writing: round trips and clean failures. Reading every kind of file: png_read_test.cpp.
#include "kovhost/cli/png_io.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
    RgbaImage img;
    std::string why;
    EXPECT_TRUE(img.allocate(w, h, &why)) << why;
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

TEST_F(PngIo, FailedWriteLeavesNothingAndKeepsOldFile) {
    std::string error;
    EXPECT_FALSE(write_png(path("no/such/dir/x.png"), sample(2, 2), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(path("no")));

    ASSERT_TRUE(write_png(path("keep.png"), sample(2, 2), &error));
    auto before = fs::file_size(path("keep.png"));
    RgbaImage bad = sample(1, 1);
    bad.width = bad.height = 3;  // wrong buffer size
    EXPECT_FALSE(write_png(path("keep.png"), bad, &error));
    EXPECT_EQ(fs::file_size(path("keep.png")), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

// A write the disk has no room for names the system's reason, not libpng's "Write Error":
// what the writer puts in the file, written to /dev/full, fails as a full disk does.
TEST_F(PngIo, AFullDiskIsNamedAsSuch) {
    std::FILE *full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full here";
    std::setvbuf(full, nullptr, _IONBF, 0);  // every write reaches the device, as a large image's do
    std::string error;
    EXPECT_FALSE(fill_png(full, sample(64, 64), &error));
    std::fclose(full);
    EXPECT_EQ(error, "cannot write PNG: No space left on device");
}

}  // namespace
}  // namespace kov::cli
