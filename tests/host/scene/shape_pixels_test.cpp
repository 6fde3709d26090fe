// Shapes as a patch draws them, on both renderers: each case is a script run through kovhost
// once with the raster and once with gl, its frame checked for what the case is about, and the
// two frames held to differ only along edges (at most 1 % of pixels).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "kovhost/cli/png_io.hpp"
#include "run_support.hpp"

namespace kov::cli::testing {
namespace {

using Pixel = std::array<int, 4>;

Pixel at(const RgbaImage &img, int x, int y) {
    const uint8_t *p = &img.pixels[(size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// A W × H world named w drawing into "scene", erased to black, then body, then one frame saved.
RgbaImage frame_of(const std::string &body, const char *renderer, int w = 160, int h = 120) {
    const std::string script = "new w zel.world scene @size " + std::to_string(w) + " " + std::to_string(h) +
                               " @output_matrix 1 @matrix_mode_async 0\nset w erase_color 0 0 0 1\n" + body +
                               "send w bang\nsave w.0 out.png\n";
    RunResult r = run_script(script, std::string("--strict --renderer ") + renderer);
    EXPECT_EQ(r.status, 0) << renderer << ": " << r.err;
    RgbaImage img;
    std::string error;
    EXPECT_TRUE(read_png(last_run_dir() + "/out.png", &img, &error)) << error;
    return img;
}

// How many pixels differ between the two, by more than rounding, in any channel.
double differing_share(const RgbaImage &a, const RgbaImage &b) {
    if (a.width != b.width || a.height != b.height) return 1;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        int most = 0;
        for (size_t c = 0; c < 4; ++c)
            most = std::max(most, std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])));
        n += most > 8;
    }
    return double(n) / double(size_t(a.width) * a.height);
}

struct Case {
    const char *what;
    std::string body;
    std::function<void(const RgbaImage &)> check;
    int w = 160, h = 120;
};

void run_cases(std::span<const Case> cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RgbaImage raster = frame_of(c.body, "raster", c.w, c.h), gl = frame_of(c.body, "gl", c.w, c.h);
        if (raster.width == 0 || gl.width == 0) continue;
        {
            SCOPED_TRACE("raster");
            c.check(raster);
        }
        {
            SCOPED_TRACE("gl");
            c.check(gl);
        }
        EXPECT_LE(differing_share(raster, gl), 0.01);
    }
}

const char *kRedSphere =
    "new s zel.gl.shape scene @shape sphere @color 1 0 0 1 @position 0 0 0.5 @scale 0.4 0.4 0.4\n";
const char *kBlueCube = "new c zel.gl.shape scene @shape cube @color 0 0 1 1 @scale 0.6 0.6 0.6\n";

TEST(ShapePixels, TheNearerShapeHidesTheOtherWhicheverWasMadeFirst) {
    auto red_in_front = [](const RgbaImage &img) {
        EXPECT_EQ(at(img, 80, 60), (Pixel{255, 0, 0, 255}));  // the sphere, at the centre
        EXPECT_EQ(at(img, 80, 20), (Pixel{0, 0, 255, 255}));  // the cube around it
        EXPECT_EQ(at(img, 5, 5), (Pixel{0, 0, 0, 255}));      // the erase colour
    };
    const Case cases[] = {
        {"sphere first", std::string(kRedSphere) + kBlueCube, red_in_front},
        {"cube first", std::string(kBlueCube) + kRedSphere, red_in_front},
    };
    run_cases(cases);
}

TEST(ShapePixels, LightingTexturesAndLines) {
    // A sphere lit from +x: bright on its right, only ambient (0.2) on its left.
    auto lit_from_right = [](const RgbaImage &img) {
        const Pixel right = at(img, 80 + 25, 60), left = at(img, 80 - 25, 60);
        EXPECT_GT(right[0], 2 * left[0]);
        EXPECT_NEAR(left[0], 51, 3);
        EXPECT_EQ(right[0], right[1]);  // white light on a white sphere stays grey
    };
    // A plane of 2 × 2 cells in lines: its border and the lines between the cells are drawn,
    // the insides of the cells are not.
    auto only_edges = [](const RgbaImage &img) {
        size_t lit = 0;
        for (size_t i = 0; i < img.pixels.size(); i += 4) lit += img.pixels[i + 1] > 0;
        EXPECT_GT(lit, 100u);
        EXPECT_LT(lit, 160u * 120 / 10);                              // a filled plane would be 120 × 120
        EXPECT_EQ(at(img, 80 - 30, 60 - 15), (Pixel{0, 0, 0, 255}));  // inside a cell, off the lines
        EXPECT_GT(at(img, 80, 59)[1] + at(img, 80, 60)[1], 0);        // the line across the middle
    };
    // A sphere wrapped in an image red on its left half and green on its right, seen from the
    // front (u 0.5 faces the viewer): red left of the middle, green right of it.
    auto wrapped = [](const RgbaImage &img) {
        const Pixel left = at(img, 80 - 15, 60), right = at(img, 80 + 15, 60);
        EXPECT_GT(left[0], 200);
        EXPECT_LT(left[1], 40);
        EXPECT_GT(right[1], 200);
        EXPECT_LT(right[0], 40);
    };
    const std::string images = std::string(KOV_SOURCE_DIR) + "/tests/host/scene/images/";
    const Case cases[] = {
        {"lit from +x",
         "new s zel.gl.shape scene @shape sphere @scale 0.8 0.8 0.8 @lighting 1 @light_direction 1 0 0\n",
         lit_from_right},
        // Moved by half a pixel (a unit is 60 pixels here), so its lines run through pixel
        // centres rather than between two pixels, where either could take them.
        {"lines",
         "new p zel.gl.shape scene @shape plane @dim 2 2 @color 0 1 0 1 @poly_mode line "
         "@position 0.008333 -0.008333 0\n",
         only_edges},
        // Unmoved, its lines lie exactly between two rows or columns of pixels: both renderers
        // take the one before (left or above), so they still agree.
        {"lines between pixels",
         "new p zel.gl.shape scene @shape plane @dim 2 2 @color 0 1 0 1 @poly_mode line\n", only_edges},
        {"textured sphere",
         "new t zel.gl.texture @name halves @filter nearest @wrap clamp\nsend t read " + images +
             "halves.png\nnew s zel.gl.shape scene @shape sphere @scale 0.8 0.8 0.8 @texture halves\n",
         wrapped},
    };
    run_cases(cases);
}

// How many pixels are neither black nor white.
size_t greys(const RgbaImage &img) {
    size_t n = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) n += img.pixels[i] > 8 && img.pixels[i] < 247;
    return n;
}

TEST(ShapePixels, ASmallTextureShownLargeIsSmoothOnlyWhenFilteredLinear) {
    // A 4 × 4 checkerboard on a plane that fills a 256 × 256 frame: 64-pixel squares.
    const std::string body = "new t zel.gl.texture @name board @wrap clamp\nsend t read " +
                             std::string(KOV_SOURCE_DIR) +
                             "/tests/host/scene/images/checker4.png\n"
                             "new p zel.gl.shape scene @shape plane @texture board\n";
    const Case cases[] = {
        {"nearest", body + "set t filter nearest\n",
         [](const RgbaImage &img) {
             EXPECT_EQ(greys(img), 0u);
             EXPECT_EQ(at(img, 32, 32)[0], 255);
             EXPECT_EQ(at(img, 96, 32)[0], 0);
         },
         256, 256},
        {"linear", body,
         [](const RgbaImage &img) {
             // Between squares the colour ramps over a square's width; at their middles it is theirs.
             EXPECT_GT(greys(img), size_t(256 * 256 / 2));
             EXPECT_NEAR(at(img, 64, 32)[0], 128, 8);
             EXPECT_GT(at(img, 32, 32)[0], 230);
         },
         256, 256},
    };
    run_cases(cases);
}

TEST(ShapePixels, ATextureFromAMatrixOrAJpegShowsOnAShape) {
    const std::string jpeg = std::string(KOV_SOURCE_DIR) + "/examples/images/";
    auto green_middle = [](const RgbaImage &img) {
        const Pixel p = at(img, 80, 60);
        EXPECT_LT(p[0], 30);
        EXPECT_GT(p[1], 180);
        EXPECT_LT(p[2], 30);
    };
    const Case cases[] = {
        {"matrix",
         "matrix g 4 4 rgba 0 200 0 255\nnew t zel.gl.texture @name tex\nsend t zel_matrix g\n"
         "new p zel.gl.shape scene @shape plane @texture tex\n",
         green_middle},
        {"jpeg",
         "new t zel.gl.texture @name tex\nsend t read " + std::string(KOV_SOURCE_DIR) +
             "/tests/host/scene/images/green.jpg\nnew p zel.gl.shape scene @shape plane @texture tex\n",
         green_middle},
    };
    run_cases(cases);
}

TEST(ShapePixels, TheShapesExampleLooksTheSameOnBothRenderers) {
    const std::string script = read_file(std::string(KOV_SOURCE_DIR) + "/examples/shapes.kov");
    RgbaImage frames[2];
    const char *renderers[2] = {"raster", "gl"};
    for (int i = 0; i < 2; ++i) {
        RunResult r = run_script(script, std::string("--strict --renderer ") + renderers[i]);
        ASSERT_EQ(r.status, 0) << renderers[i] << ": " << r.err;
        std::string error;
        ASSERT_TRUE(read_png(last_run_dir() + "/shapes.png", &frames[i], &error)) << error;
    }
    EXPECT_LE(differing_share(frames[0], frames[1]), 0.01);
}

// What a drawing cannot have under --max-memory is one line from the object that wanted it,
// however many frames go by, and the rest of the frame is still drawn.
TEST(ShapePixels, WhatPassesTheMemoryCapIsOneLineFromItsObject) {
    struct Refusal {
        const char *what, *script, *line;
    };
    const std::string world = "new w zel.world scene @size 512 384 @output_matrix 1 @matrix_mode_async 0\n";
    const Refusal cases[] = {
        {"multisampling", "set w fsaa 1\nnew s zel.gl.shape scene @shape cube\n", "fsaa is off"},
        {"a shape's mesh", "new s zel.gl.shape scene @shape sphere @dim 400 400\n",
         "s: could not make its mesh"},
    };
    for (const Refusal &c : cases)
        for (const char *renderer : {"raster", "gl"}) {
            SCOPED_TRACE(std::string(c.what) + " on " + renderer);
            RunResult r = run_script(world + c.script + "send w bang\nsend w bang\nsend w bang\necho after\n",
                                     std::string("--max-memory 4M --renderer ") + renderer);
            int lines = 0;
            bool after = false;
            for (const std::string &l : r.err_lines()) lines += l.find(c.line) != std::string::npos;
            for (const std::string &l : r.out_lines()) after = after || l == "after";
            EXPECT_EQ(lines, 1) << r.err;
            EXPECT_TRUE(after) << r.out;
        }
}

}  // namespace
}  // namespace kov::cli::testing
