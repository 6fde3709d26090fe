// Messages as from a patch, typed calls and slot calls on a plug-in box.
#include "kovhost/api/classes.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/host/api/probe_fixture.hpp"
#include "tests/support/traced.hpp"

namespace kov::test {
namespace {

class Dispatch : public ProbeTest {};

struct RouteCase {
    const char *selector;
    Atoms args;
    const char *log;      // what the plug-in logged after "new"
    const char *console;  // a console line containing this, or none
    int32_t l;            // the l field afterwards (set to 5 first)
};

// A method of the selector, else the attribute of that name, else "get"+attribute, else
// one console line; private methods are refused from a patch.
TEST_F(Dispatch, RoutesAMessageToMethodAttributeGetterOrNothing) {
    const RouteCase cases[] = {
        {"int", {A(7)}, "new int:7", nullptr, 5},
        {"int", {A(2.9)}, "new int:2", nullptr, 5},
        {"int", {}, "new int:0", nullptr, 5},
        {"int", {A("x")}, "new", "takes numbers", 5},
        {"bang", {}, "new bang", nullptr, 5},
        {"two", {A(3), A(4)}, "new two:3,4", nullptr, 5},
        {"gimme", {A("a"), A(1)}, "new gimme:gimme:2", nullptr, 5},
        {"l", {A(42)}, "new", nullptr, 42},
        {"nosuch", {A(1)}, "new", "doesn't understand \"nosuch\"", 5},
        {"getnosuch", {}, "new", "doesn't understand \"getnosuch\"", 5},
        {"secret", {A(1)}, "new", "private", 5},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.selector);
        probe_object *x = probe();
        x->l = 5;
        // Handlers that return nothing leave a register behind: a message passes nothing back.
        EXPECT_EQ(send(x, c.selector, c.args), nullptr);
        EXPECT_EQ(log(x), c.log);
        EXPECT_EQ(x->l, c.l);
        auto lines = take_console();
        if (c.console) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.console), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].rfind("probe#", 0), 0u) << "names the object: " << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
        free_box(x);
    }
}

TEST_F(Dispatch, GetMessageAnswersFromTheDumpOut) {
    probe_object *x = probe();
    OutletRecorder out(x);
    x->l = -3;
    send(x, "getl");
    send(x, "getarr");
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"2: l -3", "2: arr 0 0 0"}));
}

TEST_F(Dispatch, DeferredMethodsNeverRunInline) {
    probe_object *x = probe();
    send(x, "later", {A(7)});
    EXPECT_EQ(log(x), "new");
    idle();
    EXPECT_EQ(log(x), "new later:1:7");

    // Sent from low itself, it still waits for its own turn.
    bool checked = false;
    sched::post_low(nullptr, [&] {
        send(x, "later", {A(8)});
        EXPECT_EQ(log(x), "new later:1:7");
        checked = true;
    });
    idle();
    EXPECT_TRUE(checked);
    EXPECT_EQ(log(x), "new later:1:7 later:1:8");

    // A typed call and a slot call queue it the same way.
    EXPECT_EQ(object_method_typed(x, gensym("later"), 0, nullptr, nullptr), KOV_ERR_NONE);
    atom one = A(9);
    object_method_imp(x, gensym("later"), reinterpret_cast<void *>(1), &one, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
    EXPECT_EQ(log(x), "new later:1:7 later:1:8");
    idle();
    EXPECT_EQ(log(x), "new later:1:7 later:1:8 later:0:-1 later:1:9");
}

TEST_F(Dispatch, DeferredCallToAFreedBoxNeverRuns) {
    static int32_t frees;  // the plug-in keeps its address
    frees = 0;
    probe_object *x = probe();
    object_method_imp(x, gensym("counter"), &frees, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    send(x, "later", {A(1)});
    free_box(x);
    EXPECT_EQ(frees, 1);
    idle();  // would write into the freed record (the sanitizer run catches it)
}

TEST_F(Dispatch, PrivateMethodsTakeTheirSlots) {
    probe_object *x = probe();
    void *r = object_method_imp(x, gensym("secret"), reinterpret_cast<void *>(1), reinterpret_cast<void *>(2),
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), 77);
    EXPECT_EQ(log(x), "new secret:1,2");
    EXPECT_EQ(object_method_typed(x, gensym("secret"), 0, nullptr, nullptr), KOV_ERR_GENERIC);
    EXPECT_TRUE(console_has("private"));
    EXPECT_EQ(log(x), "new secret:1,2");
}

TEST_F(Dispatch, TypedCallFillsTheResult) {
    probe_object *x = probe();
    atom rv = A(99);
    EXPECT_EQ(object_method_typed(x, gensym("bang"), 0, nullptr, &rv), KOV_ERR_NONE);
    EXPECT_EQ(rv.a_type, KOV_A_NOTHING);
    EXPECT_EQ(log(x), "new bang");

    x->arr[0] = 4;
    x->arr[1] = 5;
    x->arr[2] = 6;
    ASSERT_EQ(object_method_typed(x, gensym("getarr"), 0, nullptr, &rv), KOV_ERR_NONE);
    ASSERT_EQ(rv.a_type, KOV_A_OBJ);
    int32_t ac = 0;
    atom *av = nullptr;
    ASSERT_EQ(object_getvalueof(rv.a_w.w_obj, &ac, &av), KOV_ERR_NONE);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getlong(&av[2]), 6);
    sysmem_freeptr(av);
    freeobject(rv.a_w.w_obj);

    EXPECT_EQ(object_method_typed(x, gensym("nosuch"), 0, nullptr, &rv), KOV_ERR_GENERIC);
    EXPECT_EQ(rv.a_type, KOV_A_NOTHING);
    EXPECT_TRUE(console_has("doesn't understand"));
}

TEST_F(Dispatch, ABadPointerIsOneConsoleLineNotACrash) {
    int not_an_object[4] = {1, 2, 3, 4};
    probe_object *x = probe();
    free_box(x);
    for (void *p :
         {static_cast<void *>(not_an_object), static_cast<void *>(x), static_cast<void *>(nullptr)}) {
        EXPECT_EQ(typedmess(p, gensym("bang"), 0, nullptr), nullptr);
        // A freed object is named as one, the others as what they are not.
        const size_t lines = take_console().size() + sched::take_violations().size();
        EXPECT_EQ(lines, 1u);
    }
    EXPECT_EQ(object_method_imp(not_an_object, gensym("bang"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(object_free(not_an_object), KOV_ERR_GENERIC);
    EXPECT_EQ(take_console().size(), 2u);
}

TEST_F(Dispatch, MessagesAreTraced) {
    probe_object *x = probe({}, "p");
    send(x, "two", {A(1), A(2)});
    send(x, "l", {A(3)});
    EXPECT_TRUE(traced_in_order({"~ p <- two 1 2", "~ p <- l 3", "~ p.l = 3"}));
}

}  // namespace
}  // namespace kov::test
