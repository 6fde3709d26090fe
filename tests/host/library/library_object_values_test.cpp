// A library object keeps every attribute's values in one block: a value stored with another
// count moves the ones after it, and every attribute still reads what it was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kovhost/library/library_object.hpp"
#include "tests/support/host_fixture.hpp"

namespace {

using kov::test::A;
using kov::test::Atoms;
using kov::zel::AttrType;

class ThreeAttributes : public kov::zel::LibraryObject {
  public:
    ThreeAttributes() : LibraryObject("three_attributes") {
        add_attr("first", AttrType::long_, {A(1)});
        add_attr("middle", AttrType::float_, {A(2.0), A(3.0)});
        add_attr("last", AttrType::sym, {A("end")});
    }
};

// Each value as text, so a comparison shows what moved where.
std::vector<std::string> texts(std::span<const atom> v) {
    std::vector<std::string> out;
    for (const atom &a : v)
        out.push_back(a.a_type == KOV_A_SYM ? a.a_w.w_sym->s_name : std::to_string(atom_getfloat(&a)));
    return out;
}

class LibraryObjectValues : public kov::test::HostTest {};

TEST_F(LibraryObjectValues, StoringAnotherCountLeavesEveryOtherAttributeAsItWas) {
    struct Case {
        const char *attr;
        Atoms stored;
    } cases[] = {
        {"middle", {A(4.0), A(5.0), A(6.0), A(7.0)}},  // longer
        {"middle", {A(8.0)}},                          // shorter
        {"middle", {}},                                // none at all
        {"first", {A(9), A(10)}},                      // the first, longer
        {"last", {A("a"), A("b"), A("c")}},            // the last, longer
    };
    for (const Case &c : cases) {
        ThreeAttributes x;
        const std::vector<std::string> first = texts(x.value(gensym("first"))),
                                       middle = texts(x.value(gensym("middle"))),
                                       last = texts(x.value(gensym("last")));
        const uint64_t version = x.attributes_version();
        x.store(gensym(c.attr), c.stored);
        EXPECT_NE(x.attributes_version(), version) << c.attr;
        // "last", read just before the store, is read first: a place remembered from before
        // the store must not be used after it.
        for (auto [name, was] : {std::pair{"last", last}, {"middle", middle}, {"first", first}}) {
            if (std::string(name) == c.attr) continue;
            EXPECT_EQ(texts(x.value(gensym(name))), was) << c.attr << ", " << name;
        }
        EXPECT_EQ(texts(x.value(gensym(c.attr))), texts(c.stored)) << c.attr;
    }
}

}  // namespace
