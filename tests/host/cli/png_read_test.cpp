// Reading PNGs: a corpus written by libpng's own writer from known pixels, in every bit depth
// and colour type, with and without transparency, interlaced and not, each of which must read
// back to those pixels; and damaged or hostile files, each refused with its reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kovhost/cli/png_io.hpp"
#include "png_craft.hpp"

namespace kov::cli {
namespace {

namespace fs = std::filesystem;

// A deterministic scramble, so every pixel and channel differs and 16-bit samples use their
// low byte (where rounding shows).
uint32_t scramble(uint32_t x, uint32_t y, uint32_t c) {
    uint32_t h = x * 73856093u ^ y * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

struct PngCase {
    int color_type;  // PNG_COLOR_TYPE_*
    int depth;
    bool trns;
    bool interlaced;
    int width, height;
};

std::string describe(const PngCase &s) {
    const char *type = s.color_type == PNG_COLOR_TYPE_GRAY         ? "grey"
                       : s.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey+alpha"
                       : s.color_type == PNG_COLOR_TYPE_RGB        ? "RGB"
                       : s.color_type == PNG_COLOR_TYPE_RGBA       ? "RGBA"
                                                                   : "palette";
    return std::string(type) + " " + std::to_string(s.depth) + "-bit" + (s.trns ? " tRNS" : "") +
           (s.interlaced ? " interlaced " : " ") + std::to_string(s.width) + "x" + std::to_string(s.height);
}

// An image in the file's own sample layout, and the RGBA8 pixels it stands for.
struct Sample {
    PngCase png_case;
    std::vector<Bytes> rows;  // packed PNG rows: sub-byte samples high bits first, 16-bit big-endian
    std::vector<png_color> palette;
    Bytes palette_alpha;  // tRNS for a palette: alpha of the first entries
    png_color_16 key{};   // tRNS for grey or RGB: the one transparent colour
    Bytes expected;       // RGBA8, rows top to bottom
};

Sample make_sample(const PngCase &s) {
    Sample out{s, {}, {}, {}, {}, {}};
    const int channels = s.color_type == PNG_COLOR_TYPE_GRAY         ? 1
                         : s.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : s.color_type == PNG_COLOR_TYPE_RGB        ? 3
                         : s.color_type == PNG_COLOR_TYPE_RGBA       ? 4
                                                                     : 1;
    const uint32_t max = (1u << s.depth) - 1;
    auto to8 = [&](uint32_t v) {
        // The nearest 8-bit value: exact for depths up to 8.
        return uint8_t((v * 255u + max / 2) / max);
    };
    if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i <= max; ++i)
            out.palette.push_back(
                {uint8_t(scramble(i, 1, 0)), uint8_t(scramble(i, 2, 0)), uint8_t(scramble(i, 3, 0))});
        // Fewer alphas than entries: the entries past them are opaque.
        if (s.trns)
            for (uint32_t i = 0; i < (max + 2) / 2; ++i)
                out.palette_alpha.push_back(uint8_t(scramble(i, 4, 0)));
    }
    auto sample_at = [&](int x, int y, int c) {
        return scramble(uint32_t(x), uint32_t(y), uint32_t(c)) & max;
    };
    if (s.trns && s.color_type != PNG_COLOR_TYPE_PALETTE) {
        // The colour of the first pixel, so at least one pixel is transparent.
        out.key.gray = png_uint_16(sample_at(0, 0, 0));
        out.key.red = png_uint_16(sample_at(0, 0, 0));
        out.key.green = png_uint_16(sample_at(0, 0, 1));
        out.key.blue = png_uint_16(sample_at(0, 0, 2));
    }
    for (int y = 0; y < s.height; ++y) {
        Bytes row((size_t(s.width) * channels * s.depth + 7) / 8);
        size_t bit = 0;
        for (int x = 0; x < s.width; ++x) {
            uint32_t v[4] = {};
            for (int c = 0; c < channels; ++c) {
                v[c] = sample_at(x, y, c);
                if (s.depth == 16) {
                    row[bit / 8] = uint8_t(v[c] >> 8);
                    row[bit / 8 + 1] = uint8_t(v[c]);
                } else {
                    row[bit / 8] |= uint8_t(v[c] << (8 - s.depth - bit % 8));
                }
                bit += size_t(s.depth);
            }
            uint8_t rgba[4] = {0, 0, 0, 255};
            switch (s.color_type) {
                case PNG_COLOR_TYPE_GRAY:
                    rgba[0] = rgba[1] = rgba[2] = to8(v[0]);
                    if (s.trns && v[0] == out.key.gray) rgba[3] = 0;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    rgba[0] = rgba[1] = rgba[2] = to8(v[0]);
                    rgba[3] = to8(v[1]);
                    break;
                case PNG_COLOR_TYPE_RGB:
                    for (int c = 0; c < 3; ++c) rgba[c] = to8(v[c]);
                    if (s.trns && v[0] == out.key.red && v[1] == out.key.green && v[2] == out.key.blue)
                        rgba[3] = 0;
                    break;
                case PNG_COLOR_TYPE_RGBA:
                    for (int c = 0; c < 4; ++c) rgba[c] = to8(v[c]);
                    break;
                default: {
                    const png_color &p = out.palette[v[0]];
                    rgba[0] = p.red;
                    rgba[1] = p.green;
                    rgba[2] = p.blue;
                    if (v[0] < out.palette_alpha.size()) rgba[3] = out.palette_alpha[v[0]];
                }
            }
            out.expected.insert(out.expected.end(), rgba, rgba + 4);
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// libpng's full writer; only plain data lives in this frame, as longjmp leaves it.
bool write_with_libpng(const Sample &s, const char *path) {
    std::FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    for (const Bytes &r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(s.png_case.width), png_uint_32(s.png_case.height), s.png_case.depth,
                 s.png_case.color_type, s.png_case.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (s.png_case.trns) {
        png_color_16 key = s.key;
        png_set_tRNS(png, info, s.palette_alpha.empty() ? nullptr : s.palette_alpha.data(),
                     int(s.palette_alpha.size()), s.palette_alpha.empty() ? &key : nullptr);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());  // every interlace pass, when interlaced
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

class PngRead : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kovhost_pngread_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(PngRead, EveryDepthColourTypeTransparencyAndInterlaceReadsToItsPixels) {
    struct Kind {
        int color_type;
        std::vector<int> depths;
        bool trns;
    };
    const Kind kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, false},
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB, {8, 16}, false},
        {PNG_COLOR_TYPE_RGB, {8, 16}, true},
        {PNG_COLOR_TYPE_RGBA, {8, 16}, false},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, false},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
    };
    // Odd sizes, so interlace passes end part-way; a single pixel; a column narrower than
    // the first passes' spacing.
    const int sizes[][2] = {{19, 13}, {1, 1}, {2, 9}};
    int files = 0;
    for (const Kind &k : kinds)
        for (int depth : k.depths)
            for (bool interlaced : {false, true})
                for (const auto &size : sizes) {
                    PngCase png_case{k.color_type, depth, k.trns, interlaced, size[0], size[1]};
                    SCOPED_TRACE(describe(png_case));
                    Sample s = make_sample(png_case);
                    std::string name = "c";
                    name += std::to_string(files++) + ".png";
                    std::string file = path(name);
                    ASSERT_TRUE(write_with_libpng(s, file.c_str()));
                    RgbaImage img;
                    std::string error;
                    ASSERT_TRUE(read_png(file, &img, &error)) << error;
                    ASSERT_EQ(img.width, png_case.width);
                    ASSERT_EQ(img.height, png_case.height);
                    ASSERT_EQ(img.pixels.size(), s.expected.size());
                    // 16-bit samples reduce to 8 within one step; narrower ones are exact.
                    const int tolerance = depth == 16 ? 1 : 0;
                    int wrong = 0;
                    for (size_t i = 0; i < s.expected.size(); ++i)
                        if (std::abs(int(img.pixels[i]) - int(s.expected[i])) > tolerance && wrong++ < 3)
                            ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": "
                                          << int(img.pixels[i]) << ", expected " << int(s.expected[i]);
                    EXPECT_EQ(wrong, 0);
                }
    EXPECT_EQ(files, 2 * 3 * (5 + 5 + 2 + 2 + 2 + 2 + 4 + 4));
}

TEST_F(PngRead, DamagedAndHostileFilesAreRefusedWithTheirReason) {
    const Bytes good = png({ihdr(4, 4), chunk("IDAT", deflate(raw_rows(4, 4))), chunk("IEND", {})});
    const size_t idat_at = 8 + 25;  // after the signature and IHDR
    auto with = [&](size_t at, uint8_t flip) {
        Bytes b = good;
        b[at] ^= flip;
        return b;
    };
    auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + long(size)); };
    Bytes zeros_100mb(size_t(100) << 20, 0);
    Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    Bytes bomb_text = deflate(zeros_100mb);
    ztxt.insert(ztxt.end(), bomb_text.begin(), bomb_text.end());
    zeros_100mb = {};
    Bytes palette = png({ihdr(4, 4, 8, 3), chunk("PLTE", {10, 20, 30, 40, 50, 60}),
                         chunk("IDAT", deflate(Bytes(4 * 5, 0))), chunk("IEND", {})});
    palette[8 + 25 + 8 + 2] ^= 0x10;  // a colour in PLTE: only its checksum can tell
    // Two colours, and one pixel of the third row naming a fifth.
    Bytes past_palette_rows(4 * 5, 0);
    past_palette_rows[2 * 5 + 3] = 4;
    const Bytes past_palette = png({ihdr(4, 4, 8, 3), chunk("PLTE", {10, 20, 30, 40, 50, 60}),
                                    chunk("IDAT", deflate(past_palette_rows)), chunk("IEND", {})});

    struct Case {
        const char *what;
        Bytes file;
        const char *reason;
    };
    const Case cases[] = {
        {"the signature only", cut(8), "unreadable PNG: the file ends early"},
        {"cut inside IHDR", cut(8 + 12), "unreadable PNG: the file ends early"},
        {"cut inside IDAT", cut(idat_at + 12), "unreadable PNG: the file ends early"},
        {"no IEND", cut(good.size() - 12), "unreadable PNG: the file ends early"},
        {"IHDR checksum", with(8 + 21, 0x01), "unreadable PNG: a chunk's checksum is wrong"},
        {"PLTE data", palette, "unreadable PNG: a chunk's checksum is wrong"},
        {"an index past the palette", past_palette,
         "unreadable PNG: a pixel's colour index is 4, past the palette of 2"},
        // zlib's own check of the image data goes first.
        {"IDAT data", with(good.size() - 12 - 5, 0x40), "unreadable PNG: IDAT stream error"},
        {"IDAT checksum", with(good.size() - 13, 0x80), "unreadable PNG: a chunk's checksum is wrong"},
        {"wider than the cap",
         png({ihdr(20000, 1), chunk("IDAT", deflate(raw_rows(1, 1))), chunk("IEND", {})}),
         "the image is 20000x1, larger than 16384 each way"},
        {"taller than the cap",
         png({ihdr(1, 16385), chunk("IDAT", deflate(raw_rows(1, 1))), chunk("IEND", {})}),
         "the image is 1x16385, larger than 16384 each way"},
        {"no width", png({ihdr(0, 4), chunk("IEND", {})}), "unreadable PNG: invalid image width"},
        {"2^31 high", png({ihdr(1, 0x80000000u), chunk("IEND", {})}), "unreadable PNG: invalid image height"},
        {"bad bit depth", png({ihdr(4, 4, 7, 6), chunk("IEND", {})}), "unreadable PNG: invalid bit depth"},
        {"the largest image claimed, one row given",
         png({ihdr(16384, 16384), chunk("IDAT", deflate(raw_rows(16384, 1))), chunk("IEND", {})}),
         "unreadable PNG: the file ends early"},
        {"a text chunk that unpacks to 100 MB",
         png({ihdr(4, 4), chunk("zTXt", ztxt), chunk("IDAT", deflate(raw_rows(4, 4))), chunk("IEND", {})}),
         "unreadable PNG: a chunk unpacks to more than 16 MB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path("bad.png");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(c.file.data()), long(c.file.size()));
        RgbaImage img;
        std::string error;
        EXPECT_FALSE(read_png(file, &img, &error));
        EXPECT_THAT(error, ::testing::StartsWith(c.reason));
        EXPECT_EQ(img.width, 0);
        EXPECT_TRUE(img.pixels.empty());
    }
    // The unbroken file reads, so each refusal above is for what was broken.
    std::ofstream(path("good.png"), std::ios::binary)
        .write(reinterpret_cast<const char *>(good.data()), long(good.size()));
    RgbaImage img;
    std::string error;
    EXPECT_TRUE(read_png(path("good.png"), &img, &error)) << error;
}

TEST_F(PngRead, WhatIsNotAPngFileSaysSo) {
    std::ofstream(path("text.png")) << "this is not an image\n";
    std::ofstream(path("short.png")) << "\x89PN";
    fs::create_directory(path("folder.png"));
    ::mkfifo(path("fifo.png").c_str(), 0644);  // no writer: a blocking open would never return
    struct Case {
        const char *file;
        const char *reason;
    };
    for (const Case &c :
         {Case{"missing.png", "No such file or directory"}, Case{"text.png", "not a PNG file"},
          Case{"short.png", "not a PNG file"}, Case{"folder.png", "it is a folder"},
          Case{"fifo.png", "it is a FIFO, not a regular file"}}) {
        RgbaImage out;
        std::string error;
        EXPECT_FALSE(read_png(path(c.file), &out, &error)) << c.file;
        EXPECT_EQ(error, c.reason) << c.file;
    }
}

}  // namespace
}  // namespace kov::cli
