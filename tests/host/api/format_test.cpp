// The printed form of numbers, symbols, atoms and messages.
#include "kovhost/api/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "kov/kov_api.h"
#include "kovhost/api/object.hpp"

namespace {

TEST(Format, Doubles) {
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {60.0, "60.0"},
        {0.2, "0.2"},
        {1e30, "1e+30"},
        {1e-7, "1e-07"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789.0, "123456789.0"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto &c : cases) EXPECT_EQ(kov::format_float(c.v), c.text);
}

TEST(Format, Float32sUseTheirOwnShortestForm) {
    const struct {
        float v;
        const char *text;
    } cases[] = {
        {1000.0f / 17.0f, "58.82353"},
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {16777216.0f, "16777216.0"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto &c : cases) EXPECT_EQ(kov::format_float32(c.v), c.text);
    // The same value printed as a double needs all its digits.
    EXPECT_EQ(kov::format_float(static_cast<double>(1000.0f / 17.0f)), "58.82352828979492");
}

TEST(Format, FloatsReadBackExactly) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        std::string text = kov::format_float(d);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        float f = static_cast<float>(d);
        if (!std::isfinite(f)) continue;
        std::string ftext = kov::format_float32(f);
        ASSERT_EQ(std::strtof(ftext.c_str(), nullptr), f) << ftext;
    }
}

TEST(Format, Symbols) {
    const struct {
        const char *text;
        const char *printed;
    } cases[] = {
        {"abc", "abc"},
        {"zel.world", "zel.world"},
        {"60", "60"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\\there\""},
        {"two\nlines", "\"two\\nlines\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it's\""},
        {"##plugdevice##", "\"##plugdevice##\""},
        {"back\\slash", "\"back\\\\slash\""},
    };
    for (const auto &c : cases) EXPECT_EQ(kov::format_symbol(gensym(c.text)), c.printed) << c.text;
    EXPECT_EQ(kov::format_symbol(nullptr), "\"\"");
}

struct Named : kov::NativeObject {
    Named() : NativeObject("format_probe") { set_trace_name("probe"); }
};

TEST(Format, AtomsAndMessages) {
    Named obj;
    atom av[5];
    atom_setlong(&av[0], -12);
    atom_setfloat(&av[1], 2.0);
    atom_setsym(&av[2], gensym("a b"));
    atom_setobj(&av[3], obj.handle());
    atom_setobj(&av[4], nullptr);
    EXPECT_EQ(kov::format_atoms(av), "-12 2.0 \"a b\" probe null");
    EXPECT_EQ(kov::format_message(gensym("set"), std::span(av, 2)), "set -12 2.0");
    EXPECT_EQ(kov::format_message(gensym("bang"), {}), "bang");
    EXPECT_EQ(kov::format_atoms({}), "");
    // A pointer that is no host object is not followed.
    kov_object fake{};
    EXPECT_EQ(kov::format_object(&fake), "?");
}

}  // namespace
