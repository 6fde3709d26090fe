// Symbol interning: identity per text, the predefined symbols, and interning from many threads.
#include "kovhost/api/symbols.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kov/kov_api.h"

namespace {

TEST(Symbols, OneSymbolPerText) {
    symbol *a = gensym("symbols_test_a");
    EXPECT_EQ(a, gensym("symbols_test_a"));
    EXPECT_EQ(a, gensym(std::string("symbols_test_a").c_str()));  // same text, other storage
    EXPECT_NE(a, gensym("symbols_test_b"));
    EXPECT_STREQ(a->s_name, "symbols_test_a");
    EXPECT_EQ(a, kov::intern("symbols_test_a"));
}

TEST(Symbols, NullAndEmptyTextAreNothing) {
    EXPECT_EQ(gensym(nullptr), _zel_sym_nothing);
    EXPECT_EQ(gensym(""), _zel_sym_nothing);
    EXPECT_STREQ(_zel_sym_nothing->s_name, "");
}

TEST(Symbols, TextWithEmbeddedNulIsItsOwnSymbol) {
    using namespace std::string_view_literals;
    symbol *with_nul = kov::intern("ab\0c"sv);
    EXPECT_NE(with_nul, gensym("ab"));
    EXPECT_EQ(with_nul, kov::intern("ab\0c"sv));
}

TEST(Symbols, PredefinedSymbolsAreTheInternedOnes) {
    const struct {
        symbol *predefined;
        const char *text;
    } cases[] = {
        {_zel_sym_nothing, ""},
        {_zel_sym_name, "name"},
        {_zel_sym_getname, "getname"},
        {_zel_sym_zel_attr_offset, "zel_attr_offset"},
        {_zel_sym_zel_attr_offset_array, "zel_attr_offset_array"},
        {_zel_sym_long, "long"},
        {_zel_sym_float32, "float32"},
        {_zel_sym_float64, "float64"},
        {_zel_sym_symbol, "symbol"},
        {_zel_sym_atom, "atom"},
        {_zel_sym_char, "char"},
        {_zel_sym_dim, "dim"},
        {_zel_sym_zel_matrix, "zel_matrix"},
        {_zel_sym_getinfo, "getinfo"},
        {_zel_sym_setinfo, "setinfo"},
        {_zel_sym_box, "box"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(c.predefined, nullptr) << c.text;
        EXPECT_STREQ(c.predefined->s_name, c.text);
        EXPECT_EQ(gensym(c.text), c.predefined) << c.text;
    }
}

TEST(SymbolsThreaded, ConcurrentInterningAgreesOnEverySymbol) {
    constexpr int kThreads = 8;
    constexpr int kTexts = 2000;
    std::vector<std::vector<symbol *>> seen(kThreads, std::vector<symbol *>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            // Each thread walks the texts in its own order so that first interning races.
            for (int i = 0; i < kTexts; ++i) {
                int k = (i * 7 + t * 131) % kTexts;
                seen[t][k] = gensym(("threaded_" + std::to_string(k)).c_str());
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int k = 0; k < kTexts; ++k) {
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][k], seen[0][k]) << "text " << k;
        ASSERT_EQ(std::string(seen[0][k]->s_name), "threaded_" + std::to_string(k));
    }
}

TEST(Symbols, GetSelectorNameStripsTheQueryPrefixOnly) {
    struct Case {
        const char *selector;
        const char *name;  // null: not a query
    } cases[] = {
        {"getfoo", "foo"}, {"getget", "get"}, {"get", nullptr}, {"gefoo", nullptr}, {"setfoo", nullptr}};
    for (const Case &c : cases) {
        symbol *sel = gensym(c.selector);
        symbol *want = c.name ? gensym(c.name) : nullptr;
        EXPECT_EQ(kov::get_selector_name(sel), want) << c.selector;
        EXPECT_EQ(kov::get_selector_name(sel), want) << c.selector << ", asked again";
    }
    EXPECT_EQ(kov::get_selector_name(nullptr), nullptr);
}

}  // namespace
