// Attributes of a plug-in box: the getter protocol, the host's accessors on record fields,
// sets and gets from other contexts, attribute attributes and "@name" arguments.
#include <cmath>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/host/api/probe_fixture.hpp"
#include "tests/support/traced.hpp"

namespace kov::test {
namespace {

class Attributes : public ProbeTest {};

std::vector<atom_long> longs(const atom *av, int32_t ac) {
    std::vector<atom_long> v;
    for (int32_t i = 0; i < ac; ++i) v.push_back(atom_getlong(&av[i]));
    return v;
}

// Count 0 or a null array: the array is allocated and the count set. Both given: filled in
// place, never past the count. The same for the plug-in's getter and the host's.
TEST_F(Attributes, GetterProtocolAllocatesOrFillsInPlace) {
    probe_object *x = probe();
    x->plug_value[0] = 1, x->plug_value[1] = 2, x->plug_value[2] = 3;
    x->arr[0] = 4, x->arr[1] = 5, x->arr[2] = 6;
    for (const char *name : {"plug", "arr"}) {
        SCOPED_TRACE(name);
        symbol *s = gensym(name);
        atom_long base = name[0] == 'p' ? 1 : 4;

        int32_t ac = 0;
        atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(x, s, &ac, &av), KOV_ERR_NONE);
        EXPECT_EQ(longs(av, ac), (std::vector<atom_long>{base, base + 1, base + 2}));
        zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));

        atom mine[3] = {A(-1), A(-1), A(-1)};
        av = mine;
        ac = 2;
        ASSERT_EQ(object_attr_getvalueof(x, s, &ac, &av), KOV_ERR_NONE);
        EXPECT_EQ(av, mine);
        EXPECT_EQ(longs(mine, 3), (std::vector<atom_long>{base, base + 1, -1}));
        EXPECT_EQ(ac, 2);
    }
}

TEST_F(Attributes, AllocationFailureInTheGetterIsOutOfMemory) {
    probe_object *x = probe();
    int32_t ac = 0;
    atom *av = nullptr;
    fail_next_allocation();
    EXPECT_EQ(object_attr_getvalueof(x, gensym("arr"), &ac, &av), KOV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(av, nullptr);
}

struct WidthCase {
    const char *attr;
    Atoms value;
    std::vector<std::string> read_back;  // what object_attr_getvalueof answers afterwards
};

// The host writes exactly the field's width: a long is an int32, a float32 a float; arrays
// take at most their count; neighbouring fields stay untouched.
TEST_F(Attributes, HostAccessorsKeepToTheFieldWidth) {
    const WidthCase cases[] = {
        {"l", {A(atom_long{0x100000007})}, {"7"}},
        {"l", {A(-2)}, {"-2"}},
        {"l", {A(3.9)}, {"3"}},
        {"f", {A(0.1)}, {"0.1"}},
        {"f", {A(2)}, {"2.0"}},
        {"d", {A(0.1)}, {"0.1"}},
        {"s", {A("hello")}, {"hello"}},
        {"arr", {A(1), A(2), A(3), A(4), A(5)}, {"1", "2", "3"}},
        {"arr", {A(9)}, {"9", "0", "0"}},
        {"fa", {A(0.5), A(0.25), A(8)}, {"0.5", "0.25"}},
    };
    for (const WidthCase &c : cases) {
        SCOPED_TRACE(c.attr);
        probe_object *x = probe();
        Atoms v = c.value;
        ASSERT_EQ(object_attr_setvalueof(x, gensym(c.attr), static_cast<int32_t>(v.size()), v.data()),
                  KOV_ERR_NONE);
        EXPECT_EQ(x->guard1, PROBE_GUARD);
        EXPECT_EQ(x->guard2, PROBE_GUARD);
        EXPECT_EQ(x->guard3, PROBE_GUARD);
        int32_t ac = 0;
        atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(x, gensym(c.attr), &ac, &av), KOV_ERR_NONE);
        std::vector<std::string> got;
        for (int32_t i = 0; i < ac; ++i) {
            if (av[i].a_type == KOV_A_FLOAT && std::string(c.attr)[0] == 'f')
                got.push_back(format_float32(static_cast<float>(av[i].a_w.w_float)));
            else
                got.push_back(format_atom(av[i]));
        }
        zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
        EXPECT_EQ(got, c.read_back);
        free_box(x);
    }
    probe_object *x = probe();
    object_attr_setlong(x, gensym("l"), -5);
    EXPECT_EQ(x->l, -5);
    float fv[2] = {1.5f, -2.0f};
    object_attr_setfloat_array(x, gensym("fa"), 2, fv);
    EXPECT_EQ(x->fa[1], -2.0f);
}

TEST_F(Attributes, AValueOfTheWrongKindChangesNothing) {
    probe_object *x = probe();
    x->l = 4;
    x->s = gensym("keep");
    send(x, "l", {A("seven")});
    send(x, "s", {A(3)});
    send(x, "l", {});
    EXPECT_EQ(x->l, 4);
    EXPECT_EQ(x->s, gensym("keep"));
    EXPECT_EQ(take_console().size(), 2u);
}

TEST_F(Attributes, TypedHelpersOnAPluginBox) {
    probe_object *x = probe();
    EXPECT_EQ(zel_attr_setsym(x, gensym("s"), gensym("abc")), KOV_ERR_NONE);
    EXPECT_EQ(object_attr_getsym(x, gensym("s")), gensym("abc"));
    EXPECT_EQ(zel_attr_getsym(x, gensym("s")), gensym("abc"));
    atom_long in[3] = {7, 8, 9};
    zel_attr_setlong_array(x, gensym("plug"), 3, in);
    atom_long out[2] = {0, 0};
    EXPECT_EQ(zel_attr_getlong_array(x, gensym("plug"), 2, out), 2);
    EXPECT_EQ(out[1], 8);
    float f[4] = {0, 0, 0, -1};
    x->fa[0] = 0.5f, x->fa[1] = 0.75f;
    EXPECT_EQ(zel_attr_getfloat_array(x, gensym("fa"), 4, f), 2);
    EXPECT_EQ(f[1], 0.75f);
    EXPECT_EQ(f[3], -1.0f);
    EXPECT_EQ(zel_attr_getsym(x, gensym("nosuch")), nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("nosuch")), 0);
    EXPECT_EQ(take_console().size(), 2u);
}

// With the flag word a set from outside main and low waits for low, the newest replacing a
// set still waiting; a "get..." from there is answered from low.
TEST_F(Attributes, SetsFromAnotherContextAreQueuedAndUsurped) {
    probe_object *x = probe({}, "p");
    OutletRecorder out(x);
    {
        sched::ContextScope clock(sched::Context::clock);
        send(x, "usurp", {A(1)});
        send(x, "usurp", {A(2)});
        send(x, "l", {A(9)});
        send(x, "getusurp");
    }
    EXPECT_EQ(x->usurp, 0);
    EXPECT_EQ(x->l, 0);
    EXPECT_TRUE(out.lines().empty());
    idle();
    EXPECT_EQ(x->usurp, 2);
    EXPECT_EQ(x->l, 9);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"2: usurp 2"});
    int sets = 0;
    for (const std::string &line : trace::lines())
        if (line.starts_with("~ p.usurp = ")) ++sets;
    EXPECT_EQ(sets, 1);

    // From main it runs at once.
    send(x, "usurp", {A(3)});
    EXPECT_EQ(x->usurp, 3);
}

TEST_F(Attributes, QueuedSetToAFreedBoxIsDropped) {
    probe_object *x = probe();
    {
        sched::ContextScope clock(sched::Context::clock);
        send(x, "usurp", {A(1)});
    }
    free_box(x);
    idle();
    probe_object *y = probe();
    {
        sched::ContextScope clock(sched::Context::clock);
        send(y, "usurp", {A(4)});
    }
    idle();
    EXPECT_EQ(y->usurp, 4);
}

TEST_F(Attributes, TheSetterLearnsWhichAttributeFromItsName) {
    probe_object *x = probe();
    send(x, "plug", {A(1), A(2)});
    EXPECT_EQ(log(x), "new set:plug:2");
    // A plug-in setter is given an empty list unchanged.
    send(x, "plug", {});
    EXPECT_EQ(log(x), "new set:plug:2 set:plug:0");
}

TEST_F(Attributes, TouchIsRecorded) {
    probe_object *x = probe({}, "p");
    EXPECT_EQ(object_attr_touch(x, gensym("l")), KOV_ERR_NONE);
    EXPECT_TRUE(traced_in_order({"~ p touch l"}));
    EXPECT_EQ(object_attr_touch(x, gensym("nosuch")), KOV_ERR_GENERIC);
    EXPECT_EQ(take_console().size(), 1u);
}

TEST_F(Attributes, AttrArgumentsApplyWhatTheyCanAndReportTheRest) {
    probe_object *x =
        probe({A("plain"), A("@l"), A(3), A("@nosuch"), A(1), A("@f"), A("@arr"), A(1), A(2), A(3), A("@s")});
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->l, 3);
    EXPECT_EQ(x->arr[2], 3);
    auto lines = take_console();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("no attribute nosuch"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("@f needs a value"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("@s needs a value"), std::string::npos) << lines[2];
}

TEST(AttrArgsOffset, CountsTheAtomsBeforeTheFirstKeyword) {
    struct Case {
        Atoms av;
        long offset;
    } cases[] = {
        {{}, 0},        {{A(1), A("foo")}, 2},     {{A("foo"), A("@l"), A(1)}, 1},
        {{A("@l")}, 0}, {{A(1), A(2), A("@")}, 2},
    };
    for (auto &c : cases)
        EXPECT_EQ(kov_zel_attr_args_offset(static_cast<short>(c.av.size()), c.av.data()), c.offset);
    EXPECT_EQ(kov_zel_attr_args_offset(3, nullptr), 0);
}

struct ParseCase {
    const char *name;
    symbol *type;
    const char *text;
    std::vector<std::string> atoms;  // as printed, with the atom kind first
};

TEST_F(Attributes, AttributeAttributesParseQuotedTextAsOneSymbol) {
    const ParseCase cases[] = {
        {"label", _zel_sym_symbol, "\"Display Link\"", {"sym:\"Display Link\""}},
        {"label", _zel_sym_symbol, "FPS", {"sym:FPS"}},
        {"introduced", _zel_sym_symbol, "8.0.0", {"sym:8.0.0"}},
        {"obsolete", _zel_sym_long, "1", {"long:1"}},
        {"enumvals", _zel_sym_atom, "prerender postrender", {"sym:prerender", "sym:postrender"}},
        {"enumvals",
         _zel_sym_atom,
         "\"Off (Perspective)\" \"Ortho\"",
         {"sym:\"Off (Perspective)\"", "sym:Ortho"}},
        {"enumvals", _zel_sym_atom, "1 2.5 -3 x", {"long:1", "float:2.5", "long:-3", "sym:x"}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        void *attr =
            zel_object_new_imp(_zel_sym_zel_attr_offset, const_cast<char *>("a"), _zel_sym_long, nullptr,
                               nullptr, nullptr, reinterpret_cast<void *>(16), nullptr, nullptr);
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(object_method_imp(attr, _zel_sym_getname, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
                  gensym("a"));
        ASSERT_EQ(object_addattr_parse(attr, c.name, c.type, 0, c.text), KOV_ERR_NONE);
        auto *a = dynamic_cast<AttrObject *>(find_live(attr));
        ASSERT_NE(a, nullptr);
        const AttrAttr *aa = a->attr_attr(c.name);
        ASSERT_NE(aa, nullptr);
        std::vector<std::string> got;
        for (const atom &v : aa->value)
            got.push_back(std::string(v.a_type == KOV_A_SYM    ? "sym:"
                                      : v.a_type == KOV_A_LONG ? "long:"
                                                               : "float:") +
                          format_atom(v));
        EXPECT_EQ(got, c.atoms);
        zel_object_free(attr);
    }
}

TEST_F(Attributes, AttributeObjectsRefuseBadDescriptions) {
    EXPECT_EQ(zel_object_new_imp(_zel_sym_zel_attr_offset, nullptr, _zel_sym_long, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(zel_object_new_imp(_zel_sym_zel_attr_offset, const_cast<char *>("a"), gensym("int17"), nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(zel_object_new_imp(_zel_sym_zel_attr_offset_array, const_cast<char *>("a"), _zel_sym_long,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(take_console().size(), 3u);
}

}  // namespace
}  // namespace kov::test
