// The trace: line formats, the on/off switch, the sink, ordering across threads and the
// in-order matcher tests rely on.
#include "kovhost/trace/trace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kov/kov_api.h"
#include "kovhost/api/object.hpp"

namespace {

struct Named : kov::NativeObject {
    explicit Named(std::string name) : NativeObject("trace_probe") { set_trace_name(std::move(name)); }
};

class Trace : public ::testing::Test {
  protected:
    void SetUp() override {
        kov::trace::clear();
        kov::trace::set_enabled(true);
    }
    void TearDown() override {
        kov::trace::set_sink({});
        kov::trace::set_retain(true);
        kov::trace::set_enabled(false);
        kov::trace::clear();
    }
};

TEST_F(Trace, LineFormats) {
    Named w("w"), win("zel.window#1");
    atom av[2];
    atom_setlong(&av[0], 640);
    atom_setfloat(&av[1], 0.5);
    kov::trace::message(&w, gensym("sendwindow"), std::span(av, 2));
    kov::trace::message(&w, gensym("bang"), {});
    kov::trace::attr_set(&w, gensym("size"), std::span(av, 2));
    kov::trace::attr_set(&w, gensym("name"), {});
    kov::trace::attr_get(&win, gensym("size"), std::span(av, 1));
    kov::trace::touch(&w, gensym("fps"));
    kov::trace::notify(&w, gensym("willfree"), &win);
    kov::trace::outlet(&w, 2, gensym("size"), std::span(av, 1));
    kov::trace::event(&w, "clock fires");
    kov::trace::event(w.handle(), "qelem runs");
    kov::trace::message(nullptr, gensym("x y"), {});
    EXPECT_EQ(kov::trace::lines(), (std::vector<std::string>{
                                       "~ w <- sendwindow 640 0.5",
                                       "~ w <- bang",
                                       "~ w.size = 640 0.5",
                                       "~ w.name =",
                                       "~ zel.window#1.size -> 640",
                                       "~ w touch fps",
                                       "~ w notify willfree from zel.window#1",
                                       "~ w.2: size 640",
                                       "~ w clock fires",
                                       "~ w qelem runs",
                                       "~ null <- \"x y\"",
                                   }));
}

TEST_F(Trace, OffRecordsNothingAndSinkSeesLinesInOrder) {
    Named w("w");
    kov::trace::set_enabled(false);
    kov::trace::touch(&w, gensym("a"));
    kov::trace::record("~ raw");
    EXPECT_TRUE(kov::trace::lines().empty());

    std::vector<std::string> sunk;
    kov::trace::set_sink([&](const std::string &line) { sunk.push_back(line); });
    kov::trace::set_retain(false);
    kov::trace::set_enabled(true);
    kov::trace::touch(&w, gensym("a"));
    kov::trace::touch(&w, gensym("b"));
    EXPECT_EQ(sunk, (std::vector<std::string>{"~ w touch a", "~ w touch b"}));
    EXPECT_TRUE(kov::trace::lines().empty());  // not retained
}

TEST(TraceMatch, OrderedSubsequence) {
    const std::vector<std::string> lines = {"~ r <- erase", "~ w.1: bang", "~ r <- drawswap",
                                            "~ w.0: zel_gl_texture t1"};
    const struct {
        const char *what;
        std::vector<std::string> expected;
        bool ok;
    } cases[] = {
        {"all in order", {"~ r <- erase", "~ w.1: bang", "~ r <- drawswap"}, true},
        {"with gaps", {"~ r <- erase", "~ w.0: zel_gl_texture t1"}, true},
        {"nothing expected", {}, true},
        {"prefix pattern", {"~ r <- erase", "~ w.0: zel_gl_texture *"}, true},
        {"out of order", {"~ r <- drawswap", "~ r <- erase"}, false},
        {"a line used twice", {"~ w.1: bang", "~ w.1: bang"}, false},
        {"partial line without star", {"~ r <- draw"}, false},
        {"absent", {"~ r <- clear"}, false},
    };
    for (const auto &c : cases) {
        kov::trace::Match m = kov::trace::match_in_order(lines, c.expected);
        EXPECT_EQ(m.ok, c.ok) << c.what << "\n" << m.explanation;
    }
    kov::trace::Match m = kov::trace::match_in_order(lines, {"~ r <- erase", "~ r <- clear"});
    EXPECT_NE(m.explanation.find("\"~ r <- clear\" not found"), std::string::npos) << m.explanation;
}

TEST_F(Trace, ThreadedAppendsKeepEachThreadsOrder) {
    constexpr int kThreads = 6, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                kov::trace::record("~ t" + std::to_string(t) + " " + std::to_string(i));
        });
    for (auto &th : threads) th.join();
    std::vector<std::string> all = kov::trace::lines();
    ASSERT_EQ(all.size(), size_t{kThreads * kLines});
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> mine;
        for (int i = 0; i < kLines; ++i) mine.push_back("~ t" + std::to_string(t) + " " + std::to_string(i));
        EXPECT_TRUE(kov::trace::match_in_order(all, mine).ok) << "thread " << t;
    }
}

}  // namespace
