// Matrices and textures: the description record and its strides, reallocation by setinfo,
// refusing impossible descriptions, copying a texture's real pixels in, and memory refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "tests/support/host_fixture.hpp"

namespace {

// A matrix's cells or a texture's pixels as a vector, to compare.
template <class Bytes>
std::vector<uint8_t> bytes(const Bytes &b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

using kov::test::A;

class ZelMatrix : public kov::test::HostTest {
  protected:
    void *make_matrix(const char *name) {
        void *m = zel_object_new_imp(gensym("zel_matrix"), gensym(name), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
        made_.push_back(m);
        return m;
    }
    void TearDown() override {
        for (void *m : made_) zel_object_free(m);
        HostTest::TearDown();
    }
    static matrix_info getinfo(void *m) {
        matrix_info info{};
        zel_object_method_imp(m, _zel_sym_getinfo, &info, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
        return info;
    }
    static void *setinfo(void *m, matrix_info info) {
        return zel_object_method_imp(m, _zel_sym_setinfo, &info, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
    }
    // The texture's contents sent to the matrix, as the plug-in does: 0 on success.
    static kov_err copy_in(void *m, const char *texture) {
        atom a = A(texture);
        return object_method_typed(m, gensym("zel_gl_texture"), 1, &a, nullptr);
    }
    std::vector<void *> made_;
};

TEST_F(ZelMatrix, SetinfoComputesStridesAndSizeForEveryElementType) {
    struct Case {
        symbol *type;
        int32_t element;
    } cases[] = {{_zel_sym_char, 1}, {_zel_sym_long, 4}, {_zel_sym_float32, 4}, {_zel_sym_float64, 8}};
    void *m = make_matrix("mx_types");
    for (const Case &c : cases) {
        matrix_info in = getinfo(m);
        in.type = c.type;
        in.dimcount = 3;
        in.dim[0] = 5;
        in.dim[1] = 3;
        in.dim[2] = 2;
        in.planecount = 3;
        ASSERT_NE(setinfo(m, in), nullptr) << c.type->s_name;
        matrix_info out = getinfo(m);
        EXPECT_EQ(out.type, c.type);
        EXPECT_EQ(out.dimcount, 3);
        EXPECT_EQ(out.planecount, 3);
        EXPECT_EQ(out.dimstride[0], 3 * c.element);
        EXPECT_EQ(out.dimstride[1], 5 * 3 * c.element);
        EXPECT_EQ(out.dimstride[2], 3 * 5 * 3 * c.element);
        EXPECT_EQ(out.size, 2 * 3 * 5 * 3 * c.element);
        auto *mx = dynamic_cast<kov::zel::Matrix *>(kov::from_handle(m, "test"));
        ASSERT_NE(mx, nullptr);
        EXPECT_EQ(mx->data().size(), size_t(out.size));
    }
}

TEST_F(ZelMatrix, SetinfoKeepsTheCellsOfAnUnchangedShapeAndClearsANewOne) {
    void *m = make_matrix("mx_keep");
    auto *mx = dynamic_cast<kov::zel::Matrix *>(kov::from_handle(m, "test"));
    ASSERT_NE(mx, nullptr);
    ASSERT_EQ(mx->set_rgba(3, 2), KOV_ERR_NONE);
    std::fill(mx->data().begin(), mx->data().end(), 9);
    const uint8_t *cells = mx->data().data();
    ASSERT_NE(setinfo(m, getinfo(m)), nullptr);
    EXPECT_EQ(mx->data().data(), cells);  // not reallocated
    EXPECT_EQ(bytes(mx->data()), std::vector<uint8_t>(3 * 2 * 4, 9));
    matrix_info other = getinfo(m);
    other.dim[0] = 2;
    other.dim[1] = 3;  // same size in bytes, another shape
    ASSERT_NE(setinfo(m, other), nullptr);
    EXPECT_EQ(bytes(mx->data()), std::vector<uint8_t>(3 * 2 * 4, 0));
}

TEST_F(ZelMatrix, ImpossibleDescriptionsChangeNothing) {
    void *m = make_matrix("mx_bad");
    matrix_info good = getinfo(m);
    auto with = [&](auto change) {
        matrix_info in = good;
        change(in);
        return in;
    };
    matrix_info bad[] = {
        with([](matrix_info &i) { i.type = gensym("int16"); }),
        with([](matrix_info &i) { i.dimcount = 0; }),
        with([](matrix_info &i) { i.dimcount = ZEL_MATRIX_MAX_DIMCOUNT + 1; }),
        with([](matrix_info &i) { i.dim[0] = 0; }),
        with([](matrix_info &i) { i.planecount = 0; }),
        with([](matrix_info &i) {
            i.dimcount = 2;
            i.dim[0] = 1 << 16;
            i.dim[1] = 1 << 16;
        }),
    };
    for (const matrix_info &in : bad) {
        EXPECT_EQ(setinfo(m, in), nullptr);
        matrix_info now = getinfo(m);
        EXPECT_EQ(now.type, good.type);
        EXPECT_EQ(now.dimcount, good.dimcount);
        EXPECT_EQ(now.dim[0], good.dim[0]);
        EXPECT_EQ(now.planecount, good.planecount);
        EXPECT_EQ(now.size, good.size);
    }
    EXPECT_EQ(take_console().size(), std::size(bad));
}

TEST_F(ZelMatrix, CopiesATexturesPixelsWhenShapedLikeIt) {
    kov::zel::Texture tex(gensym("tx_copy"), 3, 2);
    for (size_t i = 0; i < tex.pixels().size(); ++i) tex.pixels()[i] = uint8_t(i * 7);
    void *m = make_matrix("mx_copy");
    matrix_info in = getinfo(m);
    in.type = _zel_sym_char;
    in.dimcount = 2;
    in.dim[0] = 3;
    in.dim[1] = 2;
    in.planecount = 4;
    ASSERT_NE(setinfo(m, in), nullptr);
    EXPECT_EQ(copy_in(m, "tx_copy"), KOV_ERR_NONE);
    auto *mx = dynamic_cast<kov::zel::Matrix *>(kov::from_handle(m, "test"));
    EXPECT_EQ(bytes(mx->data()), bytes(tex.pixels()));
    EXPECT_EQ(mx->rgba().pixel(2, 1),
              (kov::zel::Rgba{uint8_t(20 * 7), uint8_t(21 * 7), uint8_t(22 * 7), uint8_t(23 * 7)}));
}

TEST_F(ZelMatrix, CopyAnswersAnErrorForAMissingTextureOrAMatrixThatDoesNotFit) {
    kov::zel::Texture tex(gensym("tx_fit"), 4, 4);
    void *m = make_matrix("mx_fit");
    EXPECT_NE(copy_in(m, "tx_nowhere"), KOV_ERR_NONE);
    EXPECT_NE(copy_in(m, "tx_fit"), KOV_ERR_NONE);  // still 1 × 1
    matrix_info in = getinfo(m);
    in.type = _zel_sym_float32;
    in.dimcount = 2;
    in.dim[0] = 4;
    in.dim[1] = 4;
    ASSERT_NE(setinfo(m, in), nullptr);
    EXPECT_NE(copy_in(m, "tx_fit"), KOV_ERR_NONE);  // right shape, wrong type
    EXPECT_EQ(take_console().size(), 3u);
}

TEST_F(ZelMatrix, WrapperHandsOutAMatrixRegisteredUnderItsName) {
    symbol *name = gensym("wrapped_mx");
    void *w = zel_object_new_imp(gensym("zel_matrix_wrapper"), name, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    void *m = zel_object_method_imp(w, gensym("getmatrix"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(zel_object_findregistered(name), m);
    EXPECT_EQ(zel_attr_getsym(w, _zel_sym_name), name);
    // Renaming the wrapper moves its matrix's name with it.
    zel_attr_setsym(w, _zel_sym_name, gensym("wrapped_mx2"));
    EXPECT_EQ(zel_object_findregistered(name), nullptr);
    EXPECT_EQ(zel_object_findregistered(gensym("wrapped_mx2")), m);
    // The matrix belongs to the wrapper: freeing it directly is refused.
    zel_object_free(m);
    EXPECT_EQ(take_console().size(), 1u);
    zel_object_free(w);
    EXPECT_EQ(zel_object_findregistered(gensym("wrapped_mx2")), nullptr);
}

}  // namespace

namespace {

// Memory that can't be had (the cap, or the allocation hook standing for the system) is
// refused by the object that wanted it, with one line, and changes nothing.
class ZelMemory : public ZelMatrix {
  protected:
    void TearDown() override {
        kov::set_memory_cap(0);
        ZelMatrix::TearDown();
    }
};

TEST_F(ZelMemory, AMatrixWithoutRoomKeepsItsShapeAndCells) {
    void *m = make_matrix("mx_oom");
    auto *mx = dynamic_cast<kov::zel::Matrix *>(kov::from_handle(m, "test"));
    ASSERT_EQ(mx->set_rgba(2, 2), KOV_ERR_NONE);
    std::fill(mx->data().begin(), mx->data().end(), 5);
    matrix_info big = getinfo(m);
    big.dim[0] = big.dim[1] = 1024;
    kov::set_memory_cap(kov::memory_held() + 1000);
    EXPECT_EQ(setinfo(m, big), nullptr);
    EXPECT_EQ(mx->set_info(big), KOV_ERR_OUT_OF_MEMORY);
    kov::set_memory_cap(0);
    kov::fail_next_allocation();
    EXPECT_EQ(setinfo(m, big), nullptr);
    EXPECT_EQ(getinfo(m).dim[0], 2);
    EXPECT_EQ(bytes(mx->data()), std::vector<uint8_t>(16, 5));
    std::vector<std::string> lines = take_console();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(lines[0].find(": ") + 2).substr(0, 47),
              "no room for its cells: over the memory cap (--m");
    EXPECT_EQ(lines[2].substr(lines[2].find(": ") + 2),
              "no room for its cells: out of memory: 4096 KB asked for");
}

TEST_F(ZelMemory, ATextureWithoutRoomRefusesTheSize) {
    kov::zel::Texture tex(gensym("tx_oom"), 3, 2);
    void *h = tex.handle();
    kov::set_memory_cap(kov::memory_held() + 100);
    EXPECT_FALSE(tex.resize(64, 64));
    EXPECT_NE(object_attr_setlong(h, gensym("width"), 64), KOV_ERR_NONE);
    EXPECT_EQ(tex.width(), 3);
    EXPECT_EQ(tex.height(), 2);
    EXPECT_EQ(tex.pixels().size(), 3u * 2 * 4);
    EXPECT_EQ(take_console().size(), 2u);
    // Made too large for the cap, it is one pixel, and says so.
    kov::zel::Texture huge(gensym("tx_huge"), 1000, 1000);
    EXPECT_EQ(huge.width(), 1);
    EXPECT_EQ(huge.pixels().size(), 4u);
    EXPECT_EQ(take_console().size(), 1u);
}

TEST_F(ZelMemory, ASurfaceWithoutEvenOnePixelOfMemoryHasOneOfItsOwn) {
    kov::set_memory_cap(kov::memory_held() + 1);
    kov::zel::Surface s(100, 100, kov::BigBuffer::Cap::counted);
    EXPECT_EQ(s.width(), 1);
    EXPECT_FALSE(s.allocation_error().empty());
    kov::zel::PixelView v = s.view();
    ASSERT_NE(v.data, nullptr);
    v.data[3] = 255;  // writable, as every drawing expects
    EXPECT_EQ(s.pixels()[3], 255);
}

}  // namespace
