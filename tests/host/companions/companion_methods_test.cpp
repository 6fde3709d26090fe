// Companion messages from their tables: a row answers both kinds of call unless it says it
// takes one only, and a selector no row names is not understood either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kov/kov.h"
#include "tests/support/host_fixture.hpp"

namespace {

class CompanionMethods : public kov::test::HostTest {};

void *new_companion(const char *library_class) {
    return zel_object_new_imp(gensym(library_class), zel_symbol_unique(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
}

bool doesnt_understand(const std::vector<std::string> &lines) {
    for (const std::string &l : lines)
        if (l.find("doesn't understand") != std::string::npos) return true;
    return false;
}

TEST_F(CompanionMethods, EachRowTakesTheCallsItSaysItTakes) {
    struct Case {
        const char *library_class;
        const char *selector;
        bool typed, by_slots;  // understood that way
    } cases[] = {
        {ZEL_CLASS_MATRIX_WRAPPER, "getmatrix", true, true},
        {ZEL_CLASS_NODE, "getfinalpassoutname", true, true},
        {ZEL_CLASS_ASYNCREAD, "draw", true, true},
        {ZEL_CLASS_PHYS_WORLD, "forcecheck", false, true},
        {ZEL_CLASS_MATRIX, "getdata", false, true},
        {ZEL_CLASS_MATRIX, "zel_gl_texture", true, false},
        {ZEL_CLASS_RENDER, "drawswap", true, true},
        {ZEL_CLASS_HANDLE, "draw", false, false},
        {ZEL_CLASS_CORNERPIN, "nosuchmessage", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.library_class) + " " + c.selector);
        void *obj = new_companion(c.library_class);
        ASSERT_NE(obj, nullptr);
        atom rv{};
        object_method_typed(obj, gensym(c.selector), 0, nullptr, &rv);
        EXPECT_EQ(doesnt_understand(take_console()), !c.typed);
        object_method_imp(obj, gensym(c.selector), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr);
        EXPECT_EQ(doesnt_understand(take_console()), !c.by_slots);
        zel_object_free(obj);
        take_console();
    }
}

TEST_F(CompanionMethods, BothCallsGiveTheSameAnswer) {
    void *wrapper = new_companion(ZEL_CLASS_MATRIX_WRAPPER);
    atom rv{};
    EXPECT_EQ(object_method_typed(wrapper, gensym("getmatrix"), 0, nullptr, &rv), KOV_ERR_NONE);
    ASSERT_EQ(rv.a_type, KOV_A_OBJ);
    void *by_slots = object_method_imp(wrapper, gensym("getmatrix"), nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(by_slots, nullptr);
    EXPECT_EQ(rv.a_w.w_obj, by_slots);
    zel_object_free(wrapper);
}

TEST_F(CompanionMethods, ArgumentsArriveEitherWay) {
    // A corner-pin takes its source's name as atoms from a typed call, and as (count, atoms)
    // in slots 1 and 2 of a call by slots; a missing name is reported the same way.
    void *pin = new_companion(ZEL_CLASS_CORNERPIN);
    atom name{};
    name.a_type = KOV_A_SYM;
    name.a_w.w_sym = gensym("somewhere");
    EXPECT_EQ(object_method_typed(pin, gensym("zel_matrix"), 1, &name, nullptr), KOV_ERR_NONE);
    EXPECT_TRUE(take_console().empty());
    object_method_imp(pin, gensym("zel_gl_texture"), gensym("zel_gl_texture"), reinterpret_cast<void *>(1),
                      &name, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(take_console().empty());
    object_method_typed(pin, gensym("zel_matrix"), 0, nullptr, nullptr);
    object_method_imp(pin, gensym("zel_matrix"), gensym("zel_matrix"), nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
    std::vector<std::string> lines = take_console();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("zel_matrix needs a name"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0], lines[1]);
    zel_object_free(pin);
}

}  // namespace
