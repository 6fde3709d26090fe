// The command's own view of matrices: only 4-plane char matrices turn into images.
#include "kovhost/cli/run_host.hpp"

#include <gtest/gtest.h>

#include "kovhost/api/symbols.hpp"
#include "kovhost/zel/matrix.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::cli {
namespace {

class RunHostMatrices : public test::HostTest {
  protected:
    void TearDown() override {
        host::release_matrices();
        HostTest::TearDown();
    }
};

TEST_F(RunHostMatrices, ImagesComeOnlyFromFourPlaneCharMatrices) {
    struct Case {
        symbol *type;
        int planes;
    };
    for (Case c : {Case{_zel_sym_char, 1}, Case{_zel_sym_float32, 4}, Case{_zel_sym_long, 3}}) {
        zel::Matrix m(intern("not_rgba"));
        matrix_info info{};
        info.type = c.type;
        info.dimcount = 2;
        info.dim[0] = 4;
        info.dim[1] = 4;
        info.planecount = c.planes;
        ASSERT_EQ(m.set_info(info), KOV_ERR_NONE);
        RgbaImage img;
        std::string error;
        EXPECT_FALSE(host::matrix_read(intern("not_rgba"), &img, &error));
        EXPECT_EQ(error, "not_rgba is not a 4-plane char matrix");
        EXPECT_EQ(img.width, 0);
    }
}

TEST_F(RunHostMatrices, MakingReusesTheScriptsOwnMatrixAndRefusesAnothersName) {
    RgbaImage red{2, 1, {255, 0, 0, 255, 255, 0, 0, 255}};
    RgbaImage blue{1, 1, {0, 0, 255, 255}};
    std::string error;
    ASSERT_TRUE(host::matrix_make(intern("mine"), red, &error)) << error;
    ASSERT_TRUE(host::matrix_make(intern("mine"), blue, &error)) << error;
    RgbaImage back;
    ASSERT_TRUE(host::matrix_read(intern("mine"), &back, &error)) << error;
    EXPECT_EQ(back.width, 1);
    EXPECT_EQ(back.pixels, blue.pixels);

    zel::Matrix theirs(intern("theirs"));
    EXPECT_FALSE(host::matrix_make(intern("theirs"), red, &error));
    EXPECT_EQ(error, "the name theirs is already taken by another object");
}

}  // namespace
}  // namespace kov::cli
