// Reading JPEG files, and telling formats apart: files encoded here from known pixels in each
// kind libjpeg writes read back to those pixels (within what the compression changes), and
// damaged, hostile or unknown files are each refused with their reason.
#include "kovhost/scene/image_read.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg_craft.hpp"
#include "kovhost/mem/memory_cap.hpp"

namespace kov::scene {
namespace {

using kov::test::JpegKind;
using kov::test::make_jpeg;
using ::testing::HasSubstr;

// Four flat quadrants (red, green, blue, white), so that compression leaves each pixel near
// its colour away from the edges.
std::vector<uint8_t> quadrants(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    const uint8_t colours[4][3] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {240, 240, 240}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
            uint8_t *p = &px[(size_t(y) * w + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return px;
}

TEST(JpegRead, EachKindReadsBackNearItsPixels) {
    constexpr int w = 48, h = 32;
    const std::vector<uint8_t> src = quadrants(w, h);
    for (JpegKind kind : {JpegKind::colour, JpegKind::grey, JpegKind::progressive, JpegKind::cmyk}) {
        const std::vector<uint8_t> file = make_jpeg(src, w, h, kind);
        RgbaImage img;
        std::string error;
        ASSERT_TRUE(decode_image(file, &img, &error)) << int(kind) << ": " << error;
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        // The middle of each quadrant, away from the 8 × 8 blocks that straddle an edge.
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                const int x = qx * w / 2 + w / 4, y = qy * h / 2 + h / 4;
                const uint8_t *want = &src[(size_t(y) * w + x) * 4];
                const uint8_t *got = &img.pixels[(size_t(y) * w + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const int expected = kind == JpegKind::grey ? want[0] : want[c];
                    EXPECT_NEAR(got[c], expected, 6)
                        << "kind " << int(kind) << " quadrant " << qx << qy << " c" << c;
                }
                EXPECT_EQ(got[3], 255);
            }
    }
}

TEST(JpegRead, DamagedAndHostileFilesAreRefusedWithTheirReason) {
    constexpr int w = 64, h = 64;
    const std::vector<uint8_t> good = make_jpeg(quadrants(w, h), w, h);
    const std::vector<uint8_t> progressive = make_jpeg(quadrants(w, h), w, h, JpegKind::progressive);
    // The frame header's height and width follow its marker (FF C0 or FF C2), length and precision.
    auto resized = [](std::vector<uint8_t> f, int side) {
        for (size_t i = 0; i + 9 < f.size(); ++i)
            if (f[i] == 0xff && (f[i + 1] == 0xc0 || f[i + 1] == 0xc2)) {
                f[i + 5] = uint8_t(side >> 8), f[i + 6] = uint8_t(side);
                f[i + 7] = uint8_t(side >> 8), f[i + 8] = uint8_t(side);
                break;
            }
        return f;
    };
    // A comment segment of 65533 bytes after the start marker: room enough for a huge claim.
    auto padded = [](std::vector<uint8_t> f) {
        std::vector<uint8_t> comment = {0xff, 0xfe, 0xff, 0xff};
        comment.resize(2 + 0xffff, ' ');
        f.insert(f.begin() + 2, comment.begin(), comment.end());
        return f;
    };
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    std::vector<uint8_t> garbled = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) garbled[i] = uint8_t(i * 37);
    std::vector<uint8_t> header_only(good.begin(), good.begin() + 4);
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        const char *reason;
    };
    const Case cases[] = {
        {"cut in half", cut, "unreadable JPEG: "},
        {"garbled data", garbled, "unreadable JPEG: "},
        {"nothing after the start", header_only, "unreadable JPEG: "},
        {"too large", resized(good, 20000), "the image is 20000x20000, larger than 16384 each way"},
        // Claims 16000 × 16000 but holds the data of 64 × 64: refused before decoding, as no
        // file that small can hold that image.
        {"small file claiming a huge image", resized(good, 16000), "bytes can't hold a 16000x16000 image"},
        // Big enough to pass that, it is refused once the data runs out, having grown the
        // image only that far; progressive, before the decoder's whole-image store is made.
        {"padded file claiming a huge image", resized(padded(good), 16000), "unreadable JPEG: "},
        {"padded progressive file claiming a huge image", resized(padded(progressive), 16000),
         "unreadable JPEG: a progressive image of 16000x16000 needs more than 512 MB to decode"},
    };
    for (const Case &c : cases) {
        RgbaImage img;
        std::string error;
        EXPECT_FALSE(decode_image(c.file, &img, &error)) << c.what;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.what;
        EXPECT_EQ(img.width, 0) << c.what;
        EXPECT_EQ(memory_held(), 0u) << c.what << ": the refused image's memory is given back";
    }
}

TEST(ImageRead, FilesAreReadByWhatTheyHoldNotByTheirName) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "image_read_test";
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> jpeg = make_jpeg(quadrants(16, 16), 16, 16);
    std::ofstream(dir / "photo.png", std::ios::binary)
        .write(reinterpret_cast<const char *>(jpeg.data()), long(jpeg.size()));
    std::ofstream(dir / "notes.jpg") << "GIF89a and then some\n";
    std::ofstream(dir / "empty.jpg");
    struct Case {
        const char *file;
        bool reads;
        const char *reason;
    };
    for (const Case &c : {Case{"photo.png", true, ""}, Case{"notes.jpg", false, "not a PNG or JPEG file"},
                          Case{"empty.jpg", false, "not a PNG or JPEG file"},
                          Case{"missing.jpg", false, "No such file or directory"}}) {
        RgbaImage img;
        std::string error;
        EXPECT_EQ(read_image((dir / c.file).string(), &img, &error), c.reads) << c.file;
        EXPECT_EQ(error, c.reason) << c.file;
    }
    // read_png keeps to PNG: a JPEG is not one, whatever it is called.
    RgbaImage img;
    std::string error;
    EXPECT_FALSE(read_png((dir / "photo.png").string(), &img, &error));
    EXPECT_EQ(error, "not a PNG file");
}

}  // namespace
}  // namespace kov::scene
