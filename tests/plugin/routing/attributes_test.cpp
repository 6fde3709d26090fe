// Attributes of zel.world reaching its companions: the forwarded ones under the right name,
// dim, the two drawing-context names, and the attributes the world stores itself.
#include <array>

#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

using AttributeRouting = MadeWorldTest;

enum class Companion { window, render, node, phys, input_pin };

struct ForwardCase {
    const char *attr;  // on the world
    Companion companion;
    const char *target;   // the companion's attribute
    Atoms through_world;  // set through the world
    Atoms directly;       // then set on the companion itself
    bool pure;            // a pure forwarder: an empty list is passed on as it is
};

TEST_F(AttributeRouting, EveryForwardedAttributeReachesItsCompanionAndReadsItBack) {
    const ForwardCase cases[] = {
        {"preserve_aspect", Companion::input_pin, "preserve_aspect", {A(0)}, {A(1)}, true},
        {"size", Companion::window, "size", {A(320), A(240)}, {A(200), A(100)}, true},
        {"rect", Companion::window, "rect", {A(10), A(20), A(330), A(260)}, {A(0), A(0), A(50), A(60)}, true},
        {"floating", Companion::window, "floating", {A(1)}, {A(0)}, true},
        {"fullscreen", Companion::window, "fullscreen", {A(1)}, {A(0)}, true},
        {"fsmenubar", Companion::window, "fsmenubar", {A(0)}, {A(1)}, true},
        {"border", Companion::window, "border", {A(0)}, {A(1)}, true},
        {"shared", Companion::window, "shared", {A(0)}, {A(1)}, true},
        {"visible", Companion::window, "visible", {A(0)}, {A(1)}, true},
        {"sync", Companion::window, "sync", {A(0)}, {A(1)}, false},
        {"windowposition", Companion::window, "pos", {A(10), A(20)}, {A(30), A(40)}, true},
        {"phys_worldname", Companion::phys, "name", {A("bar")}, {A("baz")}, true},
        {"position", Companion::node, "position", {A(1), A(2), A(3)}, {A(4), A(5), A(6)}, true},
        {"rotate", Companion::node, "rotate", {A(90), A(0), A(0), A(1)}, {A(45), A(1), A(0), A(0)}, true},
        {"quat", Companion::node, "quat", {A(0), A(0), A(1), A(0)}, {A(1), A(0), A(0), A(0)}, true},
        {"rotatexyz", Companion::node, "rotatexyz", {A(10), A(20), A(30)}, {A(1), A(2), A(3)}, true},
        {"scale", Companion::node, "scale", {A(2), A(2), A(2)}, {A(3), A(3), A(3)}, true},
        {"ortho", Companion::render, "ortho", {A(1)}, {A(2)}, true},
    };
    for (const ForwardCase &c : cases) {
        SCOPED_TRACE(c.attr);
        void *target = nullptr;
        switch (c.companion) {
            case Companion::window:
                target = window();
                break;
            case Companion::render:
                target = render();
                break;
            case Companion::node:
                target = node();
                break;
            case Companion::phys:
                target = phys();
                break;
            case Companion::input_pin:
                target = input_pin();
                break;
        }
        const std::string on = tn(target) + "." + c.target;

        trace::clear();
        set_attr(w, c.attr, c.through_world);
        const std::string value = attr(target, c.target);
        EXPECT_TRUE(traced_in_order({"~ w." + std::string(c.attr) + " = " + values_text(c.through_world),
                                     on + " = " + values_text(c.through_world)}));
        EXPECT_EQ(attr(w, c.attr), value);

        // Changed behind the world's back: a read through the world asks the companion again.
        set_attr(target, c.target, c.directly);
        const std::string changed = attr(target, c.target);
        ASSERT_NE(changed, value);
        trace::clear();
        EXPECT_EQ(attr(w, c.attr), changed);
        EXPECT_TRUE(traced_in_order({on + " -> " + changed}));

        if (c.pure) {
            trace::clear();
            set_attr(w, c.attr, {});
            EXPECT_EQ(trace_count(on + " ="), 1) << "the empty list is passed on unchanged";
        }
    }
    take_console();  // the window may refuse a geometry; only the routing matters here
}

TEST_F(AttributeRouting, DimSetsAdaptThenTheNodesSize) {
    struct Case {
        Atoms values;
        std::vector<std::string> expected;
    };
    const std::string n = tn(node());
    const Case cases[] = {
        {{A(800)}, {n + ".adapt = 0", n + ".dim = 800 480"}},
        {{A(800), A(600), A(50)}, {n + ".adapt = 0", n + ".dim = 800 600"}},
        {{A(1024), A(768)}, {n + ".adapt = 0", n + ".dim = 1024 768"}},
    };
    for (const Case &c : cases) {
        trace::clear();
        set_attr(w, "dim", c.values);
        EXPECT_TRUE(traced_in_order(c.expected));
        EXPECT_EQ(attr(w, "dim"), c.expected.back().substr(c.expected.back().find('=') + 2));
    }
    // No values: the node sizes itself again, and keeps its last size.
    trace::clear();
    set_attr(w, "dim", {});
    EXPECT_TRUE(traced_in_order({n + ".adapt = 1"}));
    EXPECT_EQ(trace_count(n + ".dim =*"), 0);
    EXPECT_EQ(attr(node(), "dim"), "1024 768");
}

TEST_F(AttributeRouting, DimReadsIntoANewArrayOrOnlyAsFarAsTheCallersCount) {
    set_attr(w, "dim", {A(800), A(600)});

    int32_t ac = 0;
    atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(w, _zel_sym_dim, &ac, &av), KOV_ERR_NONE);
    ASSERT_EQ(ac, 2);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av[0].a_type, KOV_A_LONG);
    EXPECT_EQ(av[1].a_type, KOV_A_LONG);
    EXPECT_EQ(atom_getlong(&av[0]), 800);
    EXPECT_EQ(atom_getlong(&av[1]), 600);
    zel_freebytes(av, 2 * sizeof(atom));

    std::array<atom, 3> mine{A("x"), A("y"), A("z")};
    ac = 2;
    av = mine.data();
    ASSERT_EQ(object_attr_getvalueof(w, _zel_sym_dim, &ac, &av), KOV_ERR_NONE);
    EXPECT_EQ(av, mine.data());
    EXPECT_EQ(ac, 2);
    EXPECT_EQ(text_of(gensym("dim"), mine), "dim 800 600 z");

    // Room for one atom: the second is not written.
    mine = {A("x"), A("y"), A("z")};
    ac = 1;
    av = mine.data();
    ASSERT_EQ(object_attr_getvalueof(w, _zel_sym_dim, &ac, &av), KOV_ERR_NONE);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(text_of(gensym("dim"), mine), "dim 800 y z");
}

TEST_F(AttributeRouting, DimReadAnswersOutOfMemoryWhenItCantAllocate) {
    // A count with no array also asks for a new one; a failed allocation answers no count.
    int32_t ac = 2;
    atom *av = nullptr;
    fail_next_allocation();
    EXPECT_EQ(object_attr_getvalueof(w, _zel_sym_dim, &ac, &av), KOV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(ac, 0);
    fail_allocation_after(0);  // in case nothing consumed it
    EXPECT_EQ(attr(w, "dim"), "640 480");
}

TEST_F(AttributeRouting, EraseColorKeepsWhatAShortListLeavesOutAndSendsAllFour) {
    struct Case {
        Atoms values;
        std::string stored;
    };
    const Case cases[] = {
        {{A(0.5)}, floats_text({0.5f, 0.2f, 0.2f, 1.0f})},
        {{A(0.25), A(0.75)}, floats_text({0.25f, 0.75f, 0.2f, 1.0f})},
        {{A(0.125), A(0.25), A(0.5)}, floats_text({0.125f, 0.25f, 0.5f, 1.0f})},
        {{A(1.0), A(0.0), A(0.5), A(0.25)}, floats_text({1.0f, 0.0f, 0.5f, 0.25f})},
        {{A(0.5), A(0.5), A(0.5), A(0.5), A(0.75)}, floats_text({0.5f, 0.5f, 0.5f, 0.5f})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        trace::clear();
        set_attr(w, "erase_color", c.values);
        EXPECT_TRUE(traced_in_order(
            {tn(render()) + ".erase_color = " + c.stored, tn(node()) + ".erase_color = " + c.stored}));
        EXPECT_EQ(attr(w, "erase_color"), c.stored);
    }
    // Stored: the renderer changed directly doesn't change what the world reads back.
    send(w, "sendrender", {A("erase_color"), A(1), A(0), A(0), A(1)});
    idle();
    EXPECT_EQ(attr(w, "erase_color"), cases[std::size(cases) - 1].stored);

    trace::clear();
    set_attr(w, "erase_color", {});
    EXPECT_EQ(trace_count(tn(render()) + ".erase_color =*"), 0);
}

TEST_F(AttributeRouting, AutoHandleReachesTheHandleOnlyWhenItChanges) {
    const std::string enable = tn(handle()) + ".enable = ";
    set_attr(w, "auto_handle", {A(1)});
    set_attr(w, "auto_handle", {A(1)});
    EXPECT_EQ(trace_count(enable + "1"), 1);

    // The handle switched off directly while auto_handle still holds 1: setting 1 again
    // leaves it off, and the world still reads back what was set through it.
    send(w, "sendhandle", {A("enable"), A(0)});
    idle();
    trace::clear();
    set_attr(w, "auto_handle", {A(1)});
    EXPECT_EQ(trace_count(enable + "*"), 0);
    EXPECT_EQ(attr(handle(), "enable"), "0");
    EXPECT_EQ(attr(w, "auto_handle"), "1");

    set_attr(w, "auto_handle", {A(0)});
    EXPECT_EQ(trace_count(enable + "0"), 1);
}

TEST_F(AttributeRouting, FsaaReachesNodeThenWindowEveryTime) {
    const std::string n = tn(node()) + ".fsaa = 1", win = tn(window()) + ".fsaa = 1";
    set_attr(w, "fsaa", {A(1)});
    set_attr(w, "fsaa", {A(1)});
    EXPECT_TRUE(traced_in_order({n, win, n, win}));

    set_attr(node(), "fsaa", {A(0)});
    EXPECT_EQ(attr(w, "fsaa"), "1");
}

TEST_F(AttributeRouting, StoringSettersGivenNoValuesChangeNothing) {
    set_attr(w, "fsaa", {A(1)});
    set_attr(w, "auto_handle", {A(1)});
    set_attr(w, "name", {A("kept")});
    for (const char *name : {"fsaa", "auto_handle", "name"}) {
        SCOPED_TRACE(name);
        const std::string before = attr(w, name);
        trace::clear();
        set_attr(w, name, {});
        EXPECT_EQ(trace::lines().size(), 1u) << "only the set itself, no companion reached";
        EXPECT_EQ(attr(w, name), before);
    }
}

TEST_F(AttributeRouting, NameRenamesNodeAndWhatDrawsIntoItOnlyWhenItChanges) {
    const std::string old_name = attr(w, "name");
    const std::string window_name = attr(window(), "name");
    trace::clear();
    set_attr(w, "name", {A(old_name.c_str())});
    EXPECT_EQ(trace_count("~ w.name = " + old_name), 1);
    EXPECT_EQ(trace::lines().size(), 1u) << "the same name reaches no companion";

    trace::clear();
    set_attr(w, "name", {A("world2")});
    EXPECT_TRUE(traced_in_order({tn(window()) + ".title = world2", tn(node()) + ".name = world2",
                                 tn(phys()) + ".drawto = world2", tn(input_pin()) + ".drawto = world2",
                                 tn(handle()) + ".drawto = world2"}));
    EXPECT_EQ(attr(w, "name"), "world2");
    EXPECT_EQ(attr(window(), "name"), window_name) << "the window keeps its own name";
    EXPECT_EQ(trace_count(tn(output_pin()) + ".drawto =*"), 0);

    // Stored: the node renamed directly doesn't change what the world reads back.
    set_attr(node(), "name", {A("elsewhere")});
    EXPECT_EQ(attr(w, "name"), "world2");
}

TEST_F(AttributeRouting, DrawtoMovesTheWindowContextEveryTimeAndReadsTheRenderer) {
    const std::vector<std::string> once = {tn(window()) + ".name = ctx2", tn(render()) + ".drawto = ctx2",
                                           tn(node()) + ".drawto = ctx2", tn(output_pin()) + ".drawto = ctx2",
                                           tn(asyncread()) + ".drawto = ctx2"};
    void *in = input_pin();
    set_attr(w, "drawto", {A("ctx2")});
    set_attr(w, "drawto", {A("ctx2")});
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_TRUE(traced_in_order(twice));
    EXPECT_EQ(trace_count(tn(in) + ".drawto =*"), 0);
    EXPECT_EQ(trace_count(tn(phys()) + ".drawto =*"), 0);
    EXPECT_EQ(trace_count(tn(handle()) + ".drawto =*"), 0);

    trace::clear();
    EXPECT_EQ(attr(w, "drawto"), "ctx2");
    EXPECT_TRUE(traced_in_order({tn(render()) + ".drawto -> ctx2"}));
    send(w, "sendrender", {A("drawto"), A("other")});
    idle();
    EXPECT_EQ(attr(w, "drawto"), "other");

    trace::clear();
    set_attr(w, "drawto", {});
    EXPECT_EQ(trace_count(tn(window()) + ".name =*"), 0);
}

}  // namespace
}  // namespace kov::test
