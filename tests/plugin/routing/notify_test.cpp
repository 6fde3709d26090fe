// Calls that reach zel.world from its companions and the host: notifications, assistance,
// file usage, the window owner's name calls and the physics world.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "kovhost/api/object_state.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class Notifications : public MadeWorldTest {
  protected:
    void notify(const char *msg, void *sender, void *data = nullptr) {
        call(w, "notify", gensym("whoever"), gensym(msg), sender, data);
    }
    std::string fullscreen() { return attr(window(), "fullscreen"); }
    // Puts the window's position, as its library-side object answers it, without the
    // window's own checks (which keep it finite).
    void put_pos(std::vector<atom> v) { win().store(gensym("pos"), std::move(v)); }
    int touches(const char *attribute) { return trace_count(std::string("~ w touch ") + attribute); }
};

// A sender that answers "get_key_info" with what it is given, and counts the questions.
class KeySender : public NativeObject {
  public:
    KeySender() : NativeObject("key_sender") {}
    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override {
        if (sel != gensym("get_key_info")) return NativeObject::call_imp(sel, slots, understood);
        if (understood != nullptr) *understood = true;
        ++asked;
        *static_cast<atom **>(slots[0]) = info;
        if (tells_count) *static_cast<int32_t *>(slots[1]) = count;
        return nullptr;
    }
    atom *info = nullptr;
    int32_t count = 0;
    bool tells_count = true;  // false: fills in the array alone, as a one-argument answer does
    int asked = 0;
};

TEST_F(Notifications, InitLeavesTheDumpoutWhateverEscFullscreenHolds) {
    for (int esc : {1, 0}) {
        set_attr(w, "esc_fullscreen", {A(esc)});
        OutletRecorder rec(w);
        notify("init", render());
        EXPECT_EQ(rec.lines(), (std::vector<std::string>{"2: init"}));
    }
}

TEST_F(Notifications, EscapeTogglesFullscreenAndAnnouncesItOnce) {
    win().press_key(27);
    EXPECT_TRUE(traced_in_order({"~ w notify keydown from *", tn(win().handle()) + " <- get_key_info",
                                 tn(window()) + ".fullscreen = 1", "~ w touch fullscreen"}));
    EXPECT_EQ(fullscreen(), "1");
    EXPECT_EQ(touches("fullscreen"), 1);
    win().press_key(27);
    EXPECT_EQ(fullscreen(), "0");
    EXPECT_EQ(touches("fullscreen"), 2);

    trace::clear();
    win().press_key(65);
    EXPECT_EQ(fullscreen(), "0");
    EXPECT_EQ(trace_count(tn(window()) + ".fullscreen =*"), 0);
    EXPECT_EQ(touches("fullscreen"), 0);
}

TEST_F(Notifications, KeyInformationMissingOrTooShortIsIgnored) {
    KeySender sender;
    atom escape[2] = {A("k"), A(27)};
    struct Case {
        const char *what;
        atom *info;
        int32_t count;
    };
    const Case cases[] = {
        {"no array", nullptr, 0},
        {"no array, a count", nullptr, 2},
        {"an empty array", escape, 0},
        {"one atom", escape, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        trace::clear();
        sender.info = c.info;
        sender.count = c.count;
        notify("keydown", sender.handle());
        EXPECT_EQ(fullscreen(), "0");
        EXPECT_EQ(touches("fullscreen"), 0);
    }
    EXPECT_EQ(sender.asked, 4);
    // The same sender with a whole answer is heard, and so is one that gives no count.
    sender.info = escape;
    sender.count = 2;
    notify("keydown", sender.handle());
    EXPECT_EQ(fullscreen(), "1");
    sender.tells_count = false;
    sender.count = 0;
    notify("keydown", sender.handle());
    EXPECT_EQ(fullscreen(), "0");
    // Even without a count, no array is no key.
    sender.info = nullptr;
    notify("keydown", sender.handle());
    EXPECT_EQ(fullscreen(), "0");
}

TEST_F(Notifications, EscFullscreenOffDoesNotEvenAskTheSender) {
    set_attr(w, "esc_fullscreen", {A(0)});
    KeySender sender;
    atom escape[2] = {A("k"), A(27)};
    sender.info = escape;
    sender.count = 2;
    notify("keydown", sender.handle());
    trace::clear();
    win().press_key(27);
    EXPECT_EQ(trace_count("~ w notify keydown from *"), 1);
    EXPECT_EQ(trace_count(tn(win().handle()) + " <- get_key_info"), 0);
    EXPECT_EQ(sender.asked, 0);
    EXPECT_EQ(fullscreen(), "0");
    EXPECT_EQ(touches("fullscreen"), 0);
    notify("keyup", sender.handle());
    EXPECT_EQ(sender.asked, 0);
}

TEST_F(Notifications, SwapAnnouncesRectThenWindowpositionOnlyWhenTheWindowMoved) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        const char *what;
        std::vector<atom> pos;  // as the window answers it
        bool announced;
    };
    // The world starts out at 0 0, whatever the window says.
    const Step steps[] = {
        {"first look", {zel::float_atom(100), zel::float_atom(100)}, true},
        {"unmoved", {zel::float_atom(100), zel::float_atom(100)}, false},
        {"moved in x alone", {zel::float_atom(150), zel::float_atom(100)}, true},
        {"one value, unchanged", {zel::float_atom(150)}, false},
        {"one value, changed", {zel::float_atom(160)}, true},
        {"no value", {}, false},
        {"back with both", {zel::float_atom(160), zel::float_atom(100)}, false},
        {"NaN", {zel::float_atom(nan), zel::float_atom(100)}, true},
        {"NaN again", {zel::float_atom(nan), zel::float_atom(100)}, true},
        {"zero", {zel::float_atom(0), zel::float_atom(0)}, true},
        {"minus zero", {zel::float_atom(-0.0), zel::float_atom(-0.0)}, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        put_pos(s.pos);
        trace::clear();
        win().swap();
        if (s.announced) {
            EXPECT_TRUE(traced_in_order({"~ w touch rect", "~ w touch windowposition"}));
            EXPECT_EQ(touches("rect"), 1);
        } else {
            EXPECT_EQ(touches("rect"), 0);
            EXPECT_EQ(touches("windowposition"), 0);
        }
        EXPECT_EQ(touches("size"), 0);
    }
}

TEST_F(Notifications, ReshapeAnnouncesAllThreeInOrderAndStoresThePosition) {
    put_pos({zel::float_atom(100), zel::float_atom(100)});
    for (int i = 0; i < 2; ++i) {
        trace::clear();
        notify("reshape", window());
        EXPECT_TRUE(traced_in_order({"~ w touch rect", "~ w touch size", "~ w touch windowposition"}));
    }
    trace::clear();
    win().swap();
    EXPECT_EQ(touches("rect"), 0) << "the position reshape stored is the window's";

    // A real resize reaches the world through its listener under the window's name.
    trace::clear();
    set_attr(window(), "size", {A(320), A(240)});
    EXPECT_TRUE(traced_in_order({"~ w touch rect", "~ w touch size", "~ w touch windowposition"}));
    EXPECT_EQ(attr(w, "size"), "320 240");
}

TEST_F(Notifications, TypedmessShowsTheMessageTheDataHolds) {
    struct Case {
        Atoms data;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{A("foo"), A(1), A(2)}, {"2: foo 1 2"}},
        {{A("foo")}, {"2: foo"}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(values_text(c.data));
        void *data =
            atomarray_new(long(c.data.size()), c.data.empty() ? nullptr : const_cast<atom *>(c.data.data()));
        OutletRecorder rec(w);
        notify("typedmess", window(), data);
        EXPECT_EQ(rec.lines(), c.out);
        freeobject(data);
    }
    OutletRecorder rec(w);
    notify("typedmess", window(), nullptr);
    win().mouse(3, 4, 1);
    EXPECT_EQ(rec.lines(), (std::vector<std::string>{"2: mouse 3 4 1"}));

    // More arguments than an outlet's 16-bit count carries: cut, not wrapped.
    std::vector<atom> many(40001, zel::long_atom(3));
    many[0] = A("foo");
    void *data = atomarray_new(long(many.size()), many.data());
    rec.clear();
    notify("typedmess", window(), data);
    freeobject(data);
    ASSERT_EQ(rec.messages().size(), 1u);
    const std::string &text = rec.messages()[0].text;
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 32767);
}

TEST_F(Notifications, AssistanceTexts) {
    struct Case {
        long kind, index;
        const char *text;
    };
    const Case cases[] = {
        {1, 0, "messages to this 3d object"},
        {1, 1, "(untouched)"},
        {2, 0, "texture or matrix output if enabled"},
        {2, 1, "render draw bang"},
        {2, 2, "dumpout"},
        {2, 7, "dumpout"},
        {2, -1, "dumpout"},
        {0, 1, "render draw bang"},
        // Compared at 32 bits: the high half of the kind and index doesn't count.
        {1 + (1L << 32), 0 + (1L << 32), "messages to this 3d object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.index));
        char buffer[64];
        std::strcpy(buffer, "(untouched)");
        call(w, "assist", nullptr, reinterpret_cast<void *>(c.kind), reinterpret_cast<void *>(c.index),
             buffer);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(Notifications, FileUsageNamesTheSixCompanionClassesInOrder) {
    int context = 0;
    call(w, "fileusage", &context);
    EXPECT_EQ(file_usage(&context),
              (std::vector<std::string>{"zel.window", "zel.gl.render", "zel.gl.cornerpin", "zel.phys.world",
                                        "zel.gl.handle", "zel.gl.asyncread"}));
    clear_file_usage(&context);
}

TEST_F(Notifications, RenamedWindowStillReachesTheWorldThroughDetachAndAttach) {
    companions::WindowOwner &previous = win().own_wrapper();
    set_attr(window(), "name", {A("renamed")});
    EXPECT_EQ(previous.detach_calls(), 1);
    EXPECT_EQ(previous.attach_calls(), 1);
    EXPECT_EQ(previous.bound_name(), gensym("renamed"));

    trace::clear();
    win().press_key(27);
    EXPECT_EQ(trace_count("~ w notify keydown from *"), 1);
    EXPECT_EQ(fullscreen(), "1");

    // The world answers what the previous owner answers.
    EXPECT_EQ(call(w, "detach_name"), nullptr);
    EXPECT_EQ(previous.detach_calls(), 2);
    trace::clear();
    win().press_key(27);
    EXPECT_EQ(trace_count("~ w notify *"), 0) << "detached from the window's name";
    EXPECT_EQ(call(w, "attach_name"), nullptr);
    EXPECT_EQ(previous.attach_calls(), 2);
    win().press_key(27);
    EXPECT_EQ(trace_count("~ w notify keydown from *"), 1);
}

// The window that a context name belongs to, when several worlds are alive.
companions::Window *window_named(const char *name) {
    for (HostObject *box : live_of_class("zel.window"))
        if (object_attr_getsym(box->handle(), _zel_sym_name) == gensym(name))
            return companions::window_of(box->handle());
    ADD_FAILURE() << "no window named " << name;
    return nullptr;
}

// Renaming the window twice must leave the world listening under the second name alone: a
// second world taking the first name then gets its own keys, and freeing the first world
// leaves it attached nowhere.
TEST_F(Notifications, DrawtoTwiceListensOnlyUnderTheLastNameAndFreeDetachesEverything) {
    set_attr(w, "drawto", {A("ctxa")});
    set_attr(w, "drawto", {A("ctxb")});
    const std::vector<symbol *> names = zel::names_listened_by(w);
    EXPECT_EQ(std::count(names.begin(), names.end(), gensym("ctxb")), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), gensym("ctxa")), 0);

    void *v = make("zel.world", {A("@drawto"), A("ctxa")}, "v");
    ASSERT_NE(v, nullptr);
    idle();
    companions::Window *w_window = window_named("ctxb");
    companions::Window *v_window = window_named("ctxa");
    ASSERT_TRUE(w_window != nullptr && v_window != nullptr);

    trace::clear();
    v_window->press_key(27);
    EXPECT_EQ(trace_count("~ w notify *"), 0);
    EXPECT_EQ(trace_count("~ v notify keydown from *"), 1);
    EXPECT_EQ(attr(w, "fullscreen"), "0");
    EXPECT_EQ(attr(v, "fullscreen"), "1");

    for (const char *expected : {"1", "0"}) {
        trace::clear();
        w_window->press_key(27);
        EXPECT_EQ(trace_count("~ w notify keydown from *"), 1);
        EXPECT_EQ(trace_count("~ v notify *"), 0);
        EXPECT_EQ(attr(w, "fullscreen"), expected);
    }

    void *const freed = w;
    free_box(w);
    w = nullptr;
    EXPECT_TRUE(zel::names_listened_by(freed).empty());
}

// A stand-in for the window's first host-side owner that answers the name calls with a value
// of its own, so that what the world hands back can be told apart from a null.
class PreviousOwner : public NativeObject {
  public:
    PreviousOwner() : NativeObject("previous_owner") {}
    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override {
        if (sel != gensym("attach_name") && sel != gensym("detach_name"))
            return NativeObject::call_imp(sel, slots, understood);
        if (understood != nullptr) *understood = true;
        calls.emplace_back(sel->s_name);
        return answer();
    }
    void *answer() { return &calls; }
    std::vector<std::string> calls;
};

// Every window made hands its owner's place to `previous` (null: no owner at all) before the
// world takes it over.
class WithPreviousOwner : public Notifications {
  protected:
    virtual bool has_owner() const { return true; }
    void prepare() override {
        if (has_owner()) owner_ = std::make_unique<PreviousOwner>();
        void *previous = owner_ ? owner_->handle() : nullptr;
        original_ = *find_native_box_class("zel.window");
        register_native_box_class("zel.window", [this, previous](std::span<atom> args) {
            std::unique_ptr<NativeObject> box = original_(args);
            if (box) call(companions::window_of(box->handle())->handle(), "set_kov_obj", previous);
            return box;
        });
    }
    void TearDown() override {
        Notifications::TearDown();
        register_native_box_class("zel.window", original_);
        owner_.reset();
    }
    std::unique_ptr<PreviousOwner> owner_;

  private:
    BoxFactory original_;
};

TEST_F(WithPreviousOwner, NameCallsArePassedOnAndTheirAnswersHandedBack) {
    EXPECT_EQ(call(w, "detach_name"), owner_->answer());
    EXPECT_EQ(call(w, "attach_name"), owner_->answer());
    EXPECT_EQ(owner_->calls, (std::vector<std::string>{"detach_name", "attach_name"}));

    set_attr(window(), "name", {A("renamed")});
    EXPECT_EQ(owner_->calls.size(), 4u);
    trace::clear();
    win().press_key(27);
    EXPECT_EQ(trace_count("~ w notify keydown from *"), 1);
    EXPECT_EQ(fullscreen(), "1");
}

class WithoutPreviousOwner : public WithPreviousOwner {
  protected:
    bool has_owner() const override { return false; }
};

TEST_F(WithoutPreviousOwner, NameCallsStillFollowTheWindowAndPassNothingOn) {
    set_attr(window(), "name", {A("renamed")});
    trace::clear();
    win().press_key(27);
    EXPECT_EQ(trace_count("~ w notify keydown from *"), 1);
    EXPECT_EQ(fullscreen(), "1");
    EXPECT_EQ(call(w, "detach_name"), nullptr);
    EXPECT_EQ(call(w, "attach_name"), nullptr);
    // The fixture fails the test on any console line or misuse the calls caused.
}

TEST_F(Notifications, GetPhysWorldAnswersThePhysicsWorld) {
    EXPECT_EQ(call(w, "get_phys_world"), phys());
}

}  // namespace
}  // namespace kov::test
