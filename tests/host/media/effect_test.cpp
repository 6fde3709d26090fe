// zel.gl.effect: a pass reads its inputs the right way up and writes what the program says, its
// uniforms and inlets arrive, a program that does not build is the shader's own line and the
// program before stays, a final pass changes the world's frame, and the raster refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clips.hpp"
#include "run_support.hpp"

namespace kov::media::testing {
namespace {

using cli::testing::last_run_dir;
using cli::testing::run_script;
using cli::testing::RunResult;
using ::testing::HasSubstr;

// A whole program on one script line (the script's \n escapes are its line breaks).
const std::string kInvert =
    R"("#version 330 core\nuniform sampler2D tex0;\nin vec2 uv;\nout vec4 colour;\n)"
    R"(void main() {\n  vec4 c = texture(tex0, uv);\n  colour = vec4(1.0 - c.rgb, 1.0);\n}")";

// A 4 x 2 gradient (red across, green down: no two pixels alike) as the texture src.
const std::string kSource =
    "matrix m 4 2 gradient\nnew t zel.gl.texture @name src\nsend t zel_matrix m\nsave m in.png\n";

std::vector<uint8_t> inverted(std::vector<uint8_t> px) {
    for (size_t i = 0; i < px.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) px[i + c] = uint8_t(255 - px[i + c]);
        px[i + 3] = 255;
    }
    return px;
}

TEST(Effect, InvertingGivesTheInputUprightAndInverted) {
    RunResult r = run_script(kSource + "new e zel.gl.effect @out_name inv @code " + kInvert +
                             "\nsend e zel_gl_texture src\nsave e.0 out.png\nget e dim\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("e.0: zel_gl_texture inv\n"));
    const std::vector<uint8_t> in = png_pixels(last_run_dir() + "/in.png");
    ASSERT_EQ(in.size(), 4u * 2 * 4);
    EXPECT_EQ(png_pixels(last_run_dir() + "/out.png"), inverted(in));
}

// uv's origin is the bottom left; resolution and time are supplied; param sets floats, vectors
// and ints as the program declares them, the last value given winning.
TEST(Effect, UvUniformsAndParamsReachTheProgram) {
    const std::string program =
        R"("#version 330 core\nin vec2 uv;\nout vec4 colour;\nuniform vec2 resolution;\n)"
        R"(uniform float time;\nuniform vec2 pair;\nuniform int n;\n)"
        R"(void main() {\n  colour = gl_FragCoord.x < 1.0\n)"
        R"(    ? vec4(uv.y, resolution.x / 255.0, resolution.y / 255.0, time / 4.0)\n)"
        R"(    : vec4(pair, float(n) / 255.0, 1.0);\n}")";
    RunResult r = run_script("new e zel.gl.effect @dim 2 2 @code " + program +
                             "\nsend e param pair 0.2 0.4\nsend e param n 7\nsend e param n 9\n"
                             "run 1s\nsend e bang\nsave e.0 out.png\nsend e param pair oops\n"
                             "send e param\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> px = png_pixels(last_run_dir() + "/out.png");
    ASSERT_EQ(px.size(), 2u * 2 * 4);
    // Top left: uv.y is 0.75 on the top row, 0.25 on the bottom; 2 x 2; one second in.
    EXPECT_EQ(std::vector<int>(px.begin(), px.begin() + 4), (std::vector<int>{191, 2, 2, 64}));
    EXPECT_EQ(int(px[8]), 64);  // bottom left's uv.y
    EXPECT_EQ(std::vector<int>(px.begin() + 4, px.begin() + 8), (std::vector<int>{51, 102, 9, 255}));
    EXPECT_EQ(r.err_lines(), (std::vector<std::string>{
                                 "t.kov:8: e: param pair takes numbers, not oops",
                                 "t.kov:9: e: param needs a uniform's name and 1 to 16 numbers",
                             }));
}

// Inlets 1 to 3 set tex1 … tex3 without drawing; inlet 0 draws. An inlet past 3 is refused.
TEST(Effect, InletsOneToThreeAreTheOtherInputs) {
    const std::string red =
        R"("#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1, 0, 0, 1); }")";
    const std::string mix =
        R"("#version 330 core\nuniform sampler2D tex0, tex1, tex3;\nin vec2 uv;\nout vec4 colour;\n)"
        R"(void main() { colour = vec4(texture(tex1, uv).r, texture(tex0, uv).g, texture(tex3, uv).a, 1); }")";
    RunResult r = run_script(
        kSource + "new a zel.gl.effect @dim 4 2 @code " + red + "\nnew b zel.gl.effect @code " + mix +
        "\nconnect a 0 b 1\nconnect a 0 b 4\nmute a.0\nsend a bang\nsave b.0 nothing.png\n"
        "send b zel_gl_texture src\nsave b.0 out.png\n");
    ASSERT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("t.kov:8: b has no inlet 4: its inlets are 0 to 3"));
    EXPECT_THAT(r.err, HasSubstr("no zel_matrix or zel_gl_texture has left b.0 yet"));
    const std::vector<uint8_t> in = png_pixels(last_run_dir() + "/in.png");
    const std::vector<uint8_t> out = png_pixels(last_run_dir() + "/out.png");
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < out.size(); i += 4) {
        EXPECT_EQ(out[i], 255) << "tex1 is a's red";
        EXPECT_EQ(out[i + 1], in[i + 1]) << "tex0 is src";
        EXPECT_EQ(out[i + 2], 0) << "tex3, never given, is transparent black";
    }
}

// A program that does not build is one line with the shader's log, its line number the
// script's own line of the program; the program before still draws.
TEST(Effect, AProgramThatDoesNotBuildIsItsLogAndTheOldOneStays) {
    const struct {
        const char *program;
        const char *log;  // what the line must hold
    } cases[] = {
        {R"("#version 330 core\nout vec4 colour;\nvoid main() {\n  colour = vec4(1.0) oops;\n}")", "0:4("},
        {R"("\n#version 330 core\nout vec4 colour;\nvoid main() { colour = nope; }")", "0:4("},
        {R"("out vec4 colour;\nvoid main() { colour = vec4(1); }\nfloat f() { return vec2(1); }")", "0:3("},
    };
    for (const auto &c : cases) {
        RunResult r = run_script(kSource + "new e zel.gl.effect @code " + kInvert + "\nset e code " +
                                 c.program + "\nsend e zel_gl_texture src\nsave e.0 out.png\n");
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
        EXPECT_THAT(r.err, HasSubstr("t.kov:6: e: @code did not build (the program before is kept): "));
        EXPECT_THAT(r.err, HasSubstr(c.log)) << r.err;
        EXPECT_EQ(png_pixels(last_run_dir() + "/out.png"), inverted(png_pixels(last_run_dir() + "/in.png")));
    }
    RunResult r = run_script("new e zel.gl.effect\nsend e read no_such.glsl\nsend e bang\n");
    EXPECT_EQ(r.err_lines(), (std::vector<std::string>{
                                 "t.kov:2: e: cannot read no_such.glsl: no such file, or not readable",
                                 "t.kov:3: e: nothing to draw with: read a program or set @code first",
                             }));
}

// The world's frame leaves through the final pass while it is on, and plainly once it is off.
TEST(Effect, AFinalPassChangesTheWorldsOutputMatrix) {
    RunResult r = run_script(
        "new w zel.world scene @size 8 4 @output_matrix 1 @matrix_mode_async 0\n"
        "set w erase_color 0.2 0.4 0.6 1.0\n"
        "new e zel.gl.effect @drawto scene @final 1 @code " +
        kInvert +
        "\nsend w bang\nsave w.0 final.png\nset e final 0\nsend w bang\nsave w.0 plain.png\n"
        "set e final 1\nset e drawto elsewhere\nsend w bang\nsave w.0 elsewhere.png\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> plain = png_pixels(last_run_dir() + "/plain.png");
    ASSERT_EQ(plain.size(), 8u * 4 * 4);
    EXPECT_EQ(std::vector<int>(plain.begin(), plain.begin() + 4), (std::vector<int>{51, 102, 153, 255}));
    EXPECT_EQ(png_pixels(last_run_dir() + "/final.png"), inverted(plain));
    EXPECT_EQ(png_pixels(last_run_dir() + "/elsewhere.png"), plain);
}

// No silent pass-through on the raster: the program is refused, naming the renderer that runs it,
// and nothing leaves the effect.
TEST(Effect, TheRasterRefusesAnEffectInOneLine) {
    RunResult r =
        run_script(kSource + "new e zel.gl.effect @code " + kInvert + "\nsend e zel_gl_texture src\n",
                   "--renderer raster");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(
        r.err_lines(),
        ::testing::ElementsAre("t.kov:5: e: effects are drawn by OpenGL shaders: run with --renderer gl",
                               "t.kov:6: e: effects are drawn by OpenGL shaders: run with --renderer gl"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("e.0:")));
}

}  // namespace
}  // namespace kov::media::testing
