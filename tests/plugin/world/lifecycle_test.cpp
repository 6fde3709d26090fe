// Making and freeing zel.world instances: defaults, the companion calls world_new makes and
// their order, the creation arguments, the deferred window showing, and what world_free
// leaves behind (nothing), with and without a matrix wrapper.
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

constexpr const char *companion_classes[] = {"zel.window",       "zel_gl_render",     "zel_gl_node",
                                             "zel_phys_world",   "zel_gl_cornerpin",  "zel_gl_handle",
                                             "zel_gl_asyncread", "zel_matrix_wrapper"};

// The live object the trace calls name, or null.
void *traced_as(const std::string &name) {
    for (HostObject *o : live_objects())
        if (o->trace_name() == name) return o->handle();
    return nullptr;
}

using WorldLifecycle = WorldTest;

TEST_F(WorldLifecycle, NewInstanceDefaults) {
    void *w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    struct Case {
        const char *attr;
        const char *value;
    };
    for (const Case &c : std::vector<Case>{{"enable", "0"},
                                           {"displaylink", "0"},
                                           {"interval", "17"},
                                           {"fps", "60.0"},
                                           {"fsaa", "0"},
                                           {"output_texture", "0"},
                                           {"capture", "0"},
                                           {"output_matrix", "0"},
                                           {"enable_cornerpin", "0"},
                                           {"auto_handle", "0"},
                                           {"esc_fullscreen", "1"},
                                           {"matrix_mode_async", "1"},
                                           {"high_res", "0"},
                                           {"drawbang", "prerender"}})
        EXPECT_EQ(attr(w, c.attr), c.value) << c.attr;

    int32_t ac = 0;
    atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(w, gensym("erase_color"), &ac, &av), KOV_ERR_NONE);
    ASSERT_EQ(ac, 4);
    const float rgba[] = {0.2f, 0.2f, 0.2f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(static_cast<float>(atom_getfloat(&av[i])), rgba[i]);
    zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));

    // The world's name is the node's own, and the window is titled with it.
    void *node = only("zel_gl_node");
    void *window = only("zel.window");
    EXPECT_EQ(attr(w, "name"), attr(node, "name"));
    EXPECT_EQ(attr(window, "title"), attr(node, "name"));
    EXPECT_EQ(outlet_types(w), (std::vector<std::string>{"zel_matrix", "bang", "-"}));
}

// The trace lines from the first one after `from` on, with each name in `names` replaced by
// its placeholder, so that a sequence can be compared whole whatever unique names were given.
std::vector<std::string> trace_since(size_t from,
                                     const std::vector<std::pair<std::string, std::string>> &names) {
    std::vector<std::string> all = trace::lines();
    std::vector<std::string> out;
    for (size_t i = from; i < all.size(); ++i) {
        std::string line = all[i];
        for (const auto &[actual, placeholder] : names) {
            for (size_t at = line.find(actual); at != std::string::npos; at = line.find(actual, at))
                line.replace(at, actual.size(), placeholder);
        }
        out.push_back(line);
    }
    return out;
}

// The calls world_new makes to its companions, whole and in order: nothing missing, nothing
// added, nothing moved.
TEST_F(WorldLifecycle, CompanionCallsInExactOrder) {
    void *w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    const size_t made = trace::lines().size();
    void *window = only("zel.window");
    const std::string ctx = attr(window, "name");
    const std::string node = attr(only("zel_gl_node"), "name");
    const std::string render = attr(only("zel_gl_render"), "name");
    const std::string phys = attr(only("zel_phys_world"), "name");
    std::vector<std::string> lines =
        trace_since(0, {{ctx, "CTX"}, {node, "NODE"}, {render, "RENDER"}, {phys, "PHYS"}});
    lines.resize(made);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "~ zel_window#1 <- get_kov_obj",
                         "~ zel_window#1 <- set_kov_obj",
                         "~ zel.window#1 <- replacedumpout",
                         "~ zel.window#1.name -> CTX",
                         "~ zel_gl_node#1.zel_world = 1",
                         "~ zel_gl_node#1.automatic_video = 1",
                         "~ zel_gl_render#1 <- setworldnode",
                         "~ zel_gl_node#1.name -> NODE",
                         "~ zel.window#1.title = NODE",
                         "~ zel_phys_world#1.drawto = NODE",
                         "~ zel_phys_world#1.enable = 0",
                         "~ zel_phys_world#1.maxsubsteps = 5",
                         "~ zel_gl_cornerpin#1.enable = 0",
                         "~ zel_gl_cornerpin#1.layer = -1000",
                         "~ zel_gl_cornerpin#1.enable_mouse = 0",
                         "~ zel_gl_cornerpin#1.drawcorners = 0",
                         "~ zel_gl_cornerpin#1.preserve_aspect = 1",
                         "~ zel_gl_cornerpin#2.enable = 0",
                         "~ zel_gl_cornerpin#2.layer = -1000",
                         "~ zel_gl_cornerpin#2.enable_mouse = 0",
                         "~ zel_gl_cornerpin#2.drawcorners = 0",
                         "~ zel_gl_handle#1.auto_handle = 1",
                         "~ zel_gl_handle#1.enable = 0",
                         "~ zel_gl_asyncread#1.automatic = 0",
                         // The names listened to are read last; "make" then has the renderer announce "init".
                         "~ zel_gl_render#1.name -> RENDER",
                         "~ zel_phys_world#1.name -> PHYS",
                         "~ zel_gl_render#1 <- make",
                         "~ w notify init from zel_gl_render#1",
                         "~ w.2: init",
                     }));

    // Which companion draws into which of the two names.
    for (const char *cls : {"zel_gl_render", "zel_gl_node", "zel_gl_asyncread"})
        EXPECT_EQ(attr(only(cls), "drawto"), ctx) << cls;
    for (const char *cls : {"zel_phys_world", "zel_gl_handle"})
        EXPECT_EQ(attr(only(cls), "drawto"), node) << cls;
    // Made in order: the input corner-pin draws into the node, the output one into the window.
    EXPECT_EQ(attr(traced_as("zel_gl_cornerpin#1"), "drawto"), node);
    EXPECT_EQ(attr(traced_as("zel_gl_cornerpin#2"), "drawto"), ctx);

    // The world stands in for the window's owner, keeps the one it replaced, and the window's
    // dump-out is the world's.
    companions::Window *win = companions::window_of(window);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->owner(), w);
    auto *box = dynamic_cast<companions::WindowBox *>(find_live(window));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->dumpout(), outlets_of(*find_live(w))[2]->handle());
}

// What the window sends from its own dump-out leaves from the world's right outlet while the
// world's "replacedumpout" is installed, and from nowhere once it is taken back.
TEST_F(WorldLifecycle, WindowDumpoutLeavesFromTheWorld) {
    void *w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    void *window = only("zel.window");
    OutletRecorder out(w);
    typedmess(window, gensym("getsize"), 0, nullptr);
    typedmess(window, gensym("getrect"), 0, nullptr);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"2: size 640 480", "2: rect 100 100 740 580"}));
    out.clear();
    object_method_imp(window, gensym("replacedumpout"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    typedmess(window, gensym("getsize"), 0, nullptr);
    EXPECT_EQ(out.lines(), std::vector<std::string>{});
}

// The creation arguments world_new itself looks at: the window's rectangle and the left
// outlet's type, both decided before any attribute argument runs, and the leading name.
TEST_F(WorldLifecycle, CreationArguments) {
    struct Case {
        const char *what;
        Atoms args;
        const char *window_args;
        const char *left_outlet;
        const char *name;  // null: the node's own name
        bool console = false;
    };
    const char *def = "100 100 740 580";
    const char *matrix = "zel_matrix";
    const char *texture = "zel_gl_texture";
    const std::vector<Case> cases = {
        {"none", {}, def, matrix, nullptr},
        {"leading name", {A("foo"), A("@fps"), A(30)}, def, matrix, "foo"},
        {"only the first plain atom names", {A("foo"), A("bar")}, def, matrix, "foo", true},
        {"leading attribute argument", {A("@fps"), A(30)}, def, matrix, nullptr},
        {"a number where the name would be", {A(5), A("@fps"), A(30)}, def, matrix, nullptr, true},
        {"rect of four", {A("@rect"), A(1), A(2), A(3), A(4)}, "1 2 3 4", matrix, nullptr},
        {"rect atoms copied unconverted",
         {A("@rect"), A(1.5), A(2), A(3), A(4)},
         "1.5 2 3 4",
         matrix,
         nullptr,
         true},
        {"rect of symbols", {A("@rect"), A("a"), A("b"), A("c"), A("d")}, "a b c d", matrix, nullptr, true},
        {"rect of three at the end",
         {A("@fps"), A(30), A("@rect"), A(1), A(2), A(3)},
         def,
         matrix,
         nullptr,
         true},
        {"rect standing last", {A("@rect")}, def, matrix, nullptr, true},
        {"output_texture 1", {A("@output_texture"), A(1)}, def, texture, nullptr},
        {"capture 1", {A("@capture"), A(1)}, def, texture, nullptr},
        {"output_texture 0", {A("@output_texture"), A(0)}, def, matrix, nullptr},
        {"output_texture -1", {A("@output_texture"), A(-1)}, def, matrix, nullptr, true},
        {"output_texture standing last",
         {A("@fps"), A(30), A("@output_texture")},
         def,
         matrix,
         nullptr,
         true},
        {"the last of capture and output_texture decides",
         {A("@capture"), A(1), A("@output_texture"), A(0)},
         def,
         matrix,
         nullptr,
         true},
        {"the last of output_texture and capture decides",
         {A("@output_texture"), A(0), A("@capture"), A(1)},
         def,
         texture,
         nullptr,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WindowSpy spy;
        void *w = make("zel.world", c.args, "w");
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(spy.made().size(), 1u);
        EXPECT_EQ(spy.made()[0].args, c.window_args);
        ASSERT_EQ(spy.made()[0].world_outlets.size(), 3u);
        EXPECT_EQ(spy.made()[0].world_outlets[0], c.left_outlet);
        EXPECT_EQ(attr(w, "name"), c.name ? c.name : attr(only("zel_gl_node"), "name"));
        free_box(w);
        idle();
        std::vector<std::string> console = take_console();
        if (!c.console) {
            EXPECT_EQ(console, std::vector<std::string>{});
        }
    }
}

// The leading name is applied through the name attribute after every companion exists and
// before the attribute arguments, and the companions drawing into the node follow it.
TEST_F(WorldLifecycle, LeadingNameBeforeAttributeArguments) {
    void *w = make("zel.world", {A("foo"), A("@fps"), A(30)}, "w");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(traced_in_order({"~ zel_gl_asyncread#1.automatic = 0", "~ w.name = foo", "~ w.fps = 30"}));
    EXPECT_EQ(attr(only("zel.window"), "title"), "foo");
    for (const char *cls : {"zel_phys_world", "zel_gl_handle"})
        EXPECT_EQ(attr(only(cls), "drawto"), "foo") << cls;
    EXPECT_EQ(attr(w, "fps"), "30.0");
}

// The names listened to are read after the attribute arguments: a drawto argument renames
// the window, a phys_worldname argument the physics world, and the world hears each under
// its new name.
TEST_F(WorldLifecycle, NamesAtCreationDecideWhatIsListenedTo) {
    struct Case {
        const char *attr;
        const char *companion;  // the library class whose notification the world should hear
    };
    for (const Case &c : {Case{"drawto", "zel_window"}, Case{"phys_worldname", "zel_phys_world"}}) {
        SCOPED_TRACE(c.attr);
        reset_trace_serials();
        std::string attr_arg = std::string("@") + c.attr;
        void *w = make("zel.world", {A(attr_arg.c_str()), A("elsewhere")}, "w");
        ASSERT_NE(w, nullptr);
        void *sender = zel_object_findregistered(gensym("elsewhere"));
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(find_live(sender)->class_name(), c.companion);
        trace::clear();
        zel_object_notify(sender, gensym("ping"), nullptr);
        EXPECT_TRUE(traced_in_order({std::string("~ w notify ping from ") + c.companion + "#1"}));
        free_box(w);
        idle();
        take_console();
    }
}

// With "##plugdevice##" in the patcher, the window's visibility is set once more from the
// low-priority queue after world_new has returned; elsewhere only a visible argument acts,
// applied with the other attribute arguments.
TEST_F(WorldLifecycle, ShowWindowAfterCreation) {
    struct Case {
        const char *what;
        bool plugdevice;
        Atoms args;
        std::vector<std::string> later;  // the window's visible sets after world_new returned
        const char *visible;             // the window's visible in the end
    };
    const std::vector<Case> cases = {
        {"plugdevice, no arguments", true, {}, {" 1"}, "1"},
        {"plugdevice, visible 0", true, {A("@visible"), A(0)}, {" 0"}, "0"},
        {"plugdevice, visible of a symbol", true, {A("@visible"), A("foo")}, {" 0"}, "0"},
        {"plugdevice, visible standing last", true, {A("@visible")}, {" 1"}, "1"},
        {"no plugdevice, visible 0", false, {A("@visible"), A(0)}, {}, "0"},
        {"no plugdevice, no arguments", false, {}, {}, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_patcher();
        if (c.plugdevice) put_patcher_entry(gensym("##plugdevice##"));
        reset_trace_serials();
        void *w = make("zel.world", c.args, "w");
        ASSERT_NE(w, nullptr);
        trace::clear();
        idle();
        const std::string set = "~ zel.window#1.visible =";
        std::vector<std::string> later;
        for (const std::string &v : c.later) later.push_back(set + v);
        EXPECT_EQ(traced(set), later);
        EXPECT_EQ(attr(only("zel.window"), "visible"), c.visible);
        free_box(w);
        idle();
        take_console();
    }
}

// A box freed while its window showing is still queued: the call never runs, and nothing
// touches the freed record (the sanitizer builds check the second half).
TEST_F(WorldLifecycle, FreedWhileShowWindowQueued) {
    put_patcher_entry(gensym("##plugdevice##"));
    void *w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    free_box(w);
    trace::clear();
    idle();
    EXPECT_EQ(traced("~ w defer_low runs"), std::vector<std::string>{});
    EXPECT_EQ(traced("~ zel.window#1.visible"), std::vector<std::string>{});
}

// While it lives, zel.window boxes note each outlet they are given by "replacedumpout".
class DumpoutSpy {
  public:
    DumpoutSpy() {
        const BoxFactory *window = find_native_box_class("zel.window");
        if (window) original_ = *window;
        register_native_box_class("zel.window",
                                  [this](std::span<atom> args) -> std::unique_ptr<NativeObject> {
                                      return std::make_unique<Box>(args, given_);
                                  });
    }
    ~DumpoutSpy() {
        if (original_) register_native_box_class("zel.window", original_);
    }
    DumpoutSpy(const DumpoutSpy &) = delete;
    DumpoutSpy &operator=(const DumpoutSpy &) = delete;
    const std::vector<void *> &given() const { return given_; }

  private:
    class Box : public companions::WindowBox {
      public:
        Box(std::span<atom> args, std::vector<void *> &given) : WindowBox(args), given_(given) {}

        void *call_imp(symbol *sel, const Slots &slots, bool *understood) override {
            if (sel == gensym("replacedumpout")) given_.push_back(slots[0]);
            return WindowBox::call_imp(sel, slots, understood);
        }

      private:
        std::vector<void *> &given_;
    };
    BoxFactory original_;
    std::vector<void *> given_;
};

// world_free's fixed order: the listeners go first (under the names the world attached under,
// which it need not read again), the clock and the queue element before
// any companion, the window (its dump-out handed back first) before the library-side
// companions, and the matrix wrapper, when there is one, last.
TEST_F(WorldLifecycle, FreeInFixedOrder) {
    for (bool with_wrapper : {false, true}) {
        SCOPED_TRACE(with_wrapper ? "with a matrix wrapper" : "without a matrix wrapper");
        reset_trace_serials();
        DumpoutSpy spy;
        void *w = make("zel.world", {}, "w");
        ASSERT_NE(w, nullptr);
        void *dumpout = outlets_of(*find_live(w))[2]->handle();
        if (with_wrapper) {
            atom on = A(1);
            object_attr_setvalueof(w, gensym("output_matrix"), 1, &on);
            idle();
        }
        EXPECT_EQ(live_of_class("zel_matrix_wrapper").size(), with_wrapper ? 1u : 0u);
        const std::string render = attr(only("zel_gl_render"), "name");
        const std::string phys = attr(only("zel_phys_world"), "name");
        const size_t before = trace::lines().size();
        free_box(w);
        std::vector<std::string> expected = {
            "~ clock#1 freed",
            "~ qelem#1 freed",
            "~ zel.window#1 <- replacedumpout",
            "~ zel.window#1 freed",
            "~ zel_gl_render#1 freed",
            "~ zel_gl_node#1 freed",
            "~ zel_gl_cornerpin#1 freed",
            "~ zel_gl_cornerpin#2 freed",
            "~ zel_phys_world#1 freed",
            "~ zel_gl_handle#1 freed",
            "~ zel_gl_asyncread#1 freed",
        };
        if (with_wrapper) expected.push_back("~ zel_matrix_wrapper#1 freed");
        expected.push_back("~ w freed");
        EXPECT_EQ(trace_since(before, {{render, "RENDER"}, {phys, "PHYS"}}), expected);
        // The window had the world's dump-out from creation on, and nothing once given back.
        EXPECT_EQ(spy.given(), (std::vector<void *>{dumpout, nullptr}));
        idle();
        for (const char *cls : companion_classes) EXPECT_EQ(live_of_class(cls).size(), 0u) << cls;
        trace::clear();
    }
}

// The world listens under the renderer's, the physics world's and the window's names, and
// under none of them once freed: a listener left behind would be a freed record.
TEST_F(WorldLifecycle, ListensToThreeNamesUntilFreed) {
    void *w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    std::vector<symbol *> names;
    for (const char *cls : {"zel_gl_render", "zel_phys_world", "zel.window"})
        names.push_back(object_attr_getsym(only(cls), _zel_sym_name));
    for (symbol *n : names) EXPECT_EQ(zel::listeners_of(n), std::vector<void *>{w}) << n->s_name;
    free_box(w);
    for (symbol *n : names) EXPECT_EQ(zel::listeners_of(n), std::vector<void *>{}) << n->s_name;
}

// A world freed while its clock runs and a frame is queued: no tick or frame reaches it
// afterwards, and nothing touches the freed record or its companions.
TEST_F(WorldLifecycle, FreedWhileRunning) {
    void *w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    atom on = A(1);
    object_attr_setvalueof(w, gensym("enable"), 1, &on);
    sched::run_for(50);
    ASSERT_FALSE(traced("~ w clock fires").empty());
    free_box(w);
    trace::clear();
    sched::run_for(100);
    EXPECT_EQ(traced("~ w "), std::vector<std::string>{});
    for (const char *cls : companion_classes) EXPECT_EQ(live_of_class(cls).size(), 0u) << cls;
}

// Two worlds freed in either order: each detached from its own names only.
TEST_F(WorldLifecycle, TwoWorldsFreedInTurn) {
    void *a = make("zel.world", {A("one")}, "a");
    void *b = make("zel.world", {A("two")}, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    free_box(a);
    idle();
    trace::clear();
    std::vector<HostObject *> windows = live_of_class("zel.window");
    ASSERT_EQ(windows.size(), 1u);
    companions::window_of(windows[0]->handle())->resize(200, 100);
    idle();
    EXPECT_TRUE(traced_in_order({"~ b notify reshape from *"}));
    EXPECT_EQ(traced("~ a notify"), std::vector<std::string>{});
}

TEST_F(WorldLifecycle, AllocationFailureMakesNothing) {
    allow_console();
    fail_next_allocation();
    EXPECT_EQ(make("zel.world", {}, "w"), nullptr);
    for (const char *cls : companion_classes) EXPECT_EQ(live_of_class(cls).size(), 0u) << cls;
    // The next instance is whole again.
    EXPECT_NE(make("zel.world", {}, "w"), nullptr);
}

// The allocation countdown walked over every host allocation a world makes while it is made:
// each failure leaves no object, no listener and no queued work behind, whether world_new
// gives up (answering null) or a setter swallows it and the world is made without it.
TEST_F(WorldLifecycle, EveryFailedAllocationInWorldNewLeavesNothingBehind) {
    allow_console();
    const Atoms args = {A("@enable"), A(1), A("@output_matrix"), A(1), A("@drawto"), A("ctxa")};
    const size_t live = live_objects().size();
    const size_t attached = zel::attachment_count();
    const long before = allocations_made();
    void *whole = make("zel.world", args);
    const long n = allocations_made() - before;
    free_box(whole);
    idle();
    ASSERT_GT(n, 12) << "the record, three outlets, the window, seven companions, the clock and qelem";
    ASSERT_EQ(live_objects().size(), live);

    long refused = 0;
    for (long k = 1; k <= n; ++k) {
        fail_allocation_after(k);
        const long start = allocations_made();
        void *w = make("zel.world", args);
        EXPECT_GE(allocations_made() - start, k) << "allocation " << k << " was not reached";
        fail_allocation_after(0);
        if (w == nullptr)
            ++refused;
        else
            free_box(w);
        idle();
        EXPECT_EQ(live_objects().size(), live) << "allocation " << k;
        EXPECT_EQ(zel::attachment_count(), attached) << "allocation " << k;
        EXPECT_EQ(sched::pending_count(), 0u) << "allocation " << k;
    }
    EXPECT_GE(refused, 13) << "every step world_new depends on makes it answer null";
}

}  // namespace
}  // namespace kov::test
