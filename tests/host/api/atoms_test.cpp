// Atom readers across types, and the list readers that must leave their target alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kov/kov_api.h"
#include "kov/zel_api.h"
#include "tests/support/host_fixture.hpp"

namespace {

using kov::test::A;

TEST(Atoms, SettersTagTheValue) {
    atom a;
    int object = 0;
    EXPECT_EQ(atom_setlong(&a, -5), KOV_ERR_NONE);
    EXPECT_EQ(a.a_type, KOV_A_LONG);
    EXPECT_EQ(zel_atom_setsym(&a, gensym("x")), KOV_ERR_NONE);
    EXPECT_EQ(a.a_type, KOV_A_SYM);
    EXPECT_EQ(atom_setobj(&a, &object), KOV_ERR_NONE);
    EXPECT_EQ(a.a_type, KOV_A_OBJ);
    EXPECT_EQ(atom_getobj(&a), &object);
    EXPECT_NE(atom_setlong(nullptr, 1), KOV_ERR_NONE);
}

TEST(Atoms, ReadingAnotherTypeGivesADefinedAnswer) {
    int object = 0;
    atom obj;
    atom_setobj(&obj, &object);
    atom nothing{};
    symbol *a_sym = gensym("a");
    constexpr atom_long kMax = std::numeric_limits<atom_long>::max();
    constexpr atom_long kMin = std::numeric_limits<atom_long>::min();
    const struct {
        const char *what;
        atom in;
        atom_long as_long;
        double as_float;
        symbol *as_sym;
    } cases[] = {
        {"long", A(7), 7, 7.0, _zel_sym_nothing},
        {"negative long", A(-3), -3, -3.0, _zel_sym_nothing},
        {"float truncates down", A(2.9), 2, 2.9, _zel_sym_nothing},
        {"negative float truncates up", A(-2.9), -2, -2.9, _zel_sym_nothing},
        {"huge float saturates", A(1e300), kMax, 1e300, _zel_sym_nothing},
        {"huge negative float saturates", A(-1e300), kMin, -1e300, _zel_sym_nothing},
        {"symbol", A("a"), 0, 0.0, a_sym},
        {"nothing", nothing, 0, 0.0, _zel_sym_nothing},
        {"object", obj, 0, 0.0, _zel_sym_nothing},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(atom_getlong(&c.in), c.as_long) << c.what;
        EXPECT_EQ(zel_atom_getlong(&c.in), c.as_long) << c.what;
        EXPECT_EQ(atom_getfloat(&c.in), c.as_float) << c.what;
        EXPECT_EQ(atom_getsym(&c.in), c.as_sym) << c.what;
        EXPECT_EQ(zel_atom_getsym(&c.in), c.as_sym) << c.what;
        if (c.in.a_type != KOV_A_OBJ) {
            EXPECT_EQ(atom_getobj(&c.in), nullptr) << c.what;
        }
    }
    atom nan = A(std::nan(""));
    EXPECT_EQ(atom_getlong(&nan), 0);
    EXPECT_EQ(atom_getlong(nullptr), 0);
    EXPECT_EQ(atom_getsym(nullptr), _zel_sym_nothing);
}

TEST(Atoms, ArgReadersLeaveTheTargetAloneOutsideTheList) {
    atom list[] = {A(4), A("s"), A(0.5)};
    const struct {
        const char *what;
        long idx;
        long ac;
        const atom *av;
    } outside[] = {
        {"negative index", -1, 3, list},
        {"index at count", 3, 3, list},
        {"empty list", 0, 0, list},
        {"null list", 0, 3, nullptr},
    };
    for (const auto &c : outside) {
        float f = 42.0f;
        EXPECT_NE(atom_arg_getfloat(&f, c.idx, c.ac, c.av), KOV_ERR_NONE) << c.what;
        EXPECT_EQ(f, 42.0f) << c.what;
        symbol *s = gensym("kept");
        EXPECT_NE(zel_atom_arg_getsym(&s, c.idx, c.ac, c.av), KOV_ERR_NONE) << c.what;
        EXPECT_EQ(s, gensym("kept")) << c.what;
    }

    float f = 42.0f;
    EXPECT_EQ(atom_arg_getfloat(&f, 0, 3, list), KOV_ERR_NONE);
    EXPECT_EQ(f, 4.0f);
    EXPECT_EQ(atom_arg_getfloat(&f, 2, 3, list), KOV_ERR_NONE);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(atom_arg_getfloat(&f, 1, 3, list), KOV_ERR_NONE);  // a symbol is there, and reads as 0
    EXPECT_EQ(f, 0.0f);

    symbol *s = nullptr;
    EXPECT_EQ(zel_atom_arg_getsym(&s, 1, 3, list), KOV_ERR_NONE);
    EXPECT_EQ(s, gensym("s"));
    EXPECT_EQ(zel_atom_arg_getsym(&s, 0, 3, list), KOV_ERR_NONE);  // a number is there, and reads as nothing
    EXPECT_EQ(s, _zel_sym_nothing);
}

}  // namespace
