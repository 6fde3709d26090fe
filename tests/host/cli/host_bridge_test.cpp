// The command's own view of matrices: only 4-plane char matrices turn into images, and the
// script's own matrices keep their names.
#include "kovhost/cli/host_bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "kovhost/api/symbols.hpp"
#include "kovhost/cli/script_parser.hpp"
#include "kovhost/cli/script_session.hpp"
#include "kovhost/library/matrix.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::cli {
namespace {

namespace fs = std::filesystem;

class RunHostMatrices : public test::HostTest {
  protected:
    void TearDown() override {
        host::release_matrices();
        HostTest::TearDown();
    }
};

TEST_F(RunHostMatrices, OnlyFourPlaneCharMatricesAreSavedAndNothingElseIsWritten) {
    struct Case {
        symbol *type;
        int planes;
    };
    const fs::path png =
        fs::temp_directory_path() / ("kovhost_not_rgba_" + std::to_string(::getpid()) + ".png");
    std::FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    for (Case c : {Case{_zel_sym_char, 1}, Case{_zel_sym_float32, 4}, Case{_zel_sym_long, 3}}) {
        zel::Matrix m(intern("not_rgba"));
        matrix_info info{};
        info.type = c.type;
        info.dimcount = 2;
        info.dim[0] = 4;
        info.dim[1] = 4;
        info.planecount = c.planes;
        ASSERT_EQ(m.set_info(info), KOV_ERR_NONE);
        Session session(RunOptions{}, out);
        std::string error;
        EXPECT_FALSE(session.execute(parse_line("save not_rgba " + png.string()).words, &error));
        EXPECT_EQ(error, "not_rgba is not a 4-plane char matrix") << c.type->s_name << " " << c.planes;
        EXPECT_FALSE(fs::exists(png));
        EXPECT_FALSE(fs::exists(png.string() + ".partial"));
    }
    std::fclose(out);
}

TEST_F(RunHostMatrices, MakingReusesTheScriptsOwnMatrixAndRefusesAnothersName) {
    auto image = [](int w, int h, std::vector<uint8_t> px) {
        RgbaImage img;
        std::string why;
        EXPECT_TRUE(img.allocate(w, h, &why)) << why;
        std::copy(px.begin(), px.end(), img.pixels.begin());
        return img;
    };
    std::string error;
    ASSERT_TRUE(host::matrix_make(intern("mine"), image(2, 1, {255, 0, 0, 255, 255, 0, 0, 255}), &error))
        << error;
    ASSERT_TRUE(host::matrix_make(intern("mine"), image(1, 1, {0, 0, 255, 255}), &error)) << error;
    RgbaImage back;
    ASSERT_TRUE(host::matrix_read(intern("mine"), &back, &error)) << error;
    EXPECT_EQ(back.width, 1);
    EXPECT_EQ(back.pixels, image(1, 1, {0, 0, 255, 255}).pixels);

    zel::Matrix theirs(intern("theirs"));
    EXPECT_FALSE(host::matrix_make(intern("theirs"), image(1, 1, {}), &error));
    EXPECT_EQ(error, "the name theirs is already taken by another object");
}

}  // namespace
}  // namespace kov::cli
