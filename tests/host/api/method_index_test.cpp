// A class's methods found by selector, however many it has and in whatever order they came.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kovhost/api/classes.hpp"

namespace kov {
namespace {

// Built with append, not "m" + std::to_string(i): g++ 12 at -O3 warns of an overlapping copy
// in the operator+ it inlines (-Wrestrict, a false positive), and Release builds make
// warnings errors on request.
symbol *selector_of(std::size_t i) {
    std::string name = "m";
    name.append(std::to_string(i));
    return gensym(name.c_str());
}

kov_method fn_of(std::size_t i) {
    return reinterpret_cast<kov_method>(static_cast<std::uintptr_t>(i + 1));  // never called
}

TEST(MethodIndex, EverySelectorFindsItsOwnEntryAndAReplacementKeepsItsPlace) {
    kov_class c;
    const std::size_t n = 100;  // enough to grow the index several times
    for (std::size_t i = 0; i < n; ++i) c.set_method({selector_of(i), MethodKind::direct, {}, fn_of(i)});
    for (std::size_t i = 0; i < n; ++i) {
        const MethodEntry *m = c.find_method(selector_of(i));
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->fn, fn_of(i));
    }
    EXPECT_EQ(c.find_method(gensym("m100")), nullptr);
    EXPECT_EQ(c.find_method(nullptr), nullptr);

    c.set_method({gensym("m7"), MethodKind::deferred, {}, fn_of(1000)});
    ASSERT_EQ(c.methods.size(), n);
    EXPECT_EQ(c.methods[7].fn, fn_of(1000));
    EXPECT_EQ(c.find_method(gensym("m7")), &c.methods[7]);
    EXPECT_EQ(c.find_method(gensym("m8"))->fn, fn_of(8));
}

TEST(MethodIndex, AClassWithoutMethodsFindsNone) {
    kov_class c;
    EXPECT_EQ(c.find_method(gensym("bang")), nullptr);
}

}  // namespace
}  // namespace kov
