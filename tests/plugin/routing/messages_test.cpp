// Messages zel.world passes on: the six send messages and their answers from the dump-out,
// media on the input corner-pin, and raising the window.
#include <algorithm>
#include <memory>

#include "kovhost/api/object_state.hpp"
#include "kovhost/companions/cornerpin.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

using MessageRouting = MadeWorldTest;

TEST_F(MessageRouting, GetNamingAnAttributeReadsItAndAnswersUnderItsName) {
    struct Case {
        const char *message;
        void *target;
        const char *attribute;
    };
    const Case cases[] = {
        {"sendwindow", window(), "size"},    {"sendrender", render(), "drawto"}, {"sendnode", node(), "dim"},
        {"sendphys", phys(), "maxsubsteps"}, {"sendhandle", handle(), "enable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        OutletRecorder rec(w);
        trace::clear();
        const std::string get = std::string("get") + c.attribute;
        send(w, c.message, {A(get.c_str())});
        idle();
        const std::string value = attr(c.target, c.attribute);
        EXPECT_EQ(rec.lines(), (std::vector<std::string>{"2: " + std::string(c.attribute) + " " + value}));
        EXPECT_TRUE(traced_in_order({tn(c.target) + "." + c.attribute + " -> " + value}));
        EXPECT_EQ(trace_count(tn(c.target) + " <- *"), 0) << "read, not sent";
    }
}

TEST_F(MessageRouting, SendCornerpinReachesTheOutputCornerpin) {
    OutletRecorder rec(w);
    const std::string context = attr(window(), "name");
    send(w, "sendcornerpin", {A("getdrawto")});
    send(w, "sendcornerpin", {A("layer"), A(5)});
    idle();
    EXPECT_EQ(rec.lines(), (std::vector<std::string>{"2: drawto " + context}));
    EXPECT_TRUE(
        traced_in_order({tn(output_pin()) + ".drawto -> " + context, tn(output_pin()) + " <- layer 5"}));
    EXPECT_EQ(attr(output_pin(), "layer"), "5");
    EXPECT_EQ(attr(input_pin(), "layer"), "-1000");
}

TEST_F(MessageRouting, GetThatNamesNoAttributeIsSentWholeAsAMessage) {
    for (const char *selector : {"getfoo", "get"}) {
        SCOPED_TRACE(selector);
        OutletRecorder rec(w);
        trace::clear();
        send(w, "sendnode", {A(selector)});
        idle();
        EXPECT_TRUE(traced_in_order({tn(node()) + " <- " + selector}));
        EXPECT_TRUE(rec.lines().empty()) << "the node answers nothing";
        take_console();  // the node says it has no such attribute or message
    }
}

TEST_F(MessageRouting, PlainMessageReachesTheCompanionWithItsArguments) {
    OutletRecorder rec(w);
    send(w, "sendwindow", {A("size"), A(320), A(240)});
    idle();
    EXPECT_TRUE(traced_in_order({"~ w <- sendwindow size 320 240", tn(window()) + " <- size 320 240"}));
    EXPECT_EQ(attr(window(), "size"), "320 240");
    EXPECT_TRUE(rec.lines().empty());
}

TEST_F(MessageRouting, SendWithoutAMessageDoesNothing) {
    OutletRecorder rec(w);
    for (const char *message :
         {"sendwindow", "sendrender", "sendnode", "sendphys", "sendcornerpin", "sendhandle"}) {
        trace::clear();
        send(w, message);
        idle();
        EXPECT_EQ(trace::lines(), (std::vector<std::string>{"~ w <- " + std::string(message)}));
    }
    EXPECT_TRUE(rec.lines().empty());
}

// A handle that answers typed messages in each of the ways a companion may: with nothing,
// with one value, or with an object holding a list (kept to see that it is released).
class AnsweringHandle : public zel::LibraryObject {
  public:
    AnsweringHandle() : LibraryObject("zel_gl_handle") {
        add_attr("auto_handle", zel::AttrType::long_, {zel::long_atom(0)});
        add_attr("enable", zel::AttrType::long_, {zel::long_atom(1)});
        add_attr("drawto", zel::AttrType::sym, {zel::sym_atom(_zel_sym_nothing)});
        add_attr("empty", zel::AttrType::sym, {});
        add_attr("empty_allocated", zel::AttrType::sym, {});
        add_attr("many", zel::AttrType::long_, {});
        store(gensym("many"), std::vector<atom>(40000, zel::long_atom(3)));
    }
    static inline void *last_holder = nullptr;

  protected:
    // No values, but in an array of its own, which the reader still has to release.
    kov_err attr_get(symbol *name, int32_t *ac, atom **av) override {
        if (name != gensym("empty_allocated")) return LibraryObject::attr_get(name, ac, av);
        *av = static_cast<atom *>(zel_getbytes(sizeof(atom)));
        *ac = 0;
        return KOV_ERR_NONE;
    }
    bool unlisted(zel::Call &call) override {
        const std::string_view s = call.selector()->s_name;
        if (call.by_slots()) return false;
        if (s == "silent") return true;
        if (s == "one" || s == "getnumber") {
            call.answer(zel::long_atom(7));
            return true;
        }
        if (s == "list" || s == "none" || s == "many") {
            std::vector<atom> v;
            if (s == "list") v = {zel::long_atom(1), zel::sym_atom(gensym("b")), zel::float_atom(2.5)};
            if (s == "many") v.assign(40000, zel::long_atom(3));
            for (const atom &a : call.atoms()) v.push_back(a);
            last_holder = atomarray_new(long(v.size()), v.empty() ? nullptr : v.data());
            call.answer(zel::obj_atom(last_holder));
            return true;
        }
        return false;
    }
};

class MessageAnswers : public MadeWorldTest {
  protected:
    void prepare() override {
        original_ = *find_native_library_class("zel_gl_handle");
        register_native_library_class("zel_gl_handle", [](const Slots &) -> std::unique_ptr<NativeObject> {
            return std::make_unique<AnsweringHandle>();
        });
    }
    void TearDown() override {
        MadeWorldTest::TearDown();
        register_native_library_class("zel_gl_handle", original_);
    }

  private:
    LibraryFactory original_;
};

TEST_F(MessageAnswers, AnswersLeaveTheDumpoutUnderTheWholeSelector) {
    struct Case {
        Atoms message;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{A("silent")}, {}},
        {{A("one")}, {"2: one 7"}},
        {{A("list")}, {"2: list 1 b 2.5"}},
        {{A("list"), A(9)}, {"2: list 1 b 2.5 9"}},
        {{A("none")}, {"2: none"}},
        // No attribute "number": the message goes out whole and answers under its whole name.
        {{A("getnumber")}, {"2: getnumber 7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(values_text(c.message));
        OutletRecorder rec(w);
        AnsweringHandle::last_holder = nullptr;
        send(w, "sendhandle", c.message);
        idle();
        EXPECT_EQ(rec.lines(), c.out);
        if (AnsweringHandle::last_holder != nullptr) {
            EXPECT_EQ(find_live(AnsweringHandle::last_holder), nullptr) << "the result object is freed";
        }
    }
    take_console();  // "getnumber": no attribute of that name
}

TEST_F(MessageAnswers, AttributeReadWithNoValuesAnswersNothingAndSendsNothing) {
    // An empty answer that still came in an array is released (the leak check of the
    // sanitizer build sees it when it isn't), like a result object's empty array above.
    for (const char *name : {"empty", "empty_allocated"}) {
        SCOPED_TRACE(name);
        OutletRecorder rec(w);
        trace::clear();
        send(w, "sendhandle", {A((std::string("get") + name).c_str())});
        idle();
        EXPECT_TRUE(rec.lines().empty());
        EXPECT_TRUE(traced_in_order({tn(handle()) + "." + name + " ->"}));
        EXPECT_EQ(trace_count(tn(handle()) + " <- *"), 0) << "a read that succeeded is not also sent";
    }
}

TEST_F(MessageAnswers, ReplyLongerThanAnOutletCountCarriesIsCut) {
    OutletRecorder rec(w);
    send(w, "sendhandle", {A("many")});
    idle();
    ASSERT_EQ(rec.messages().size(), 1u);
    const std::string &text = rec.messages()[0].text;
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 32767);
    EXPECT_EQ(find_live(AnsweringHandle::last_holder), nullptr);

    // The same through an attribute read.
    rec.clear();
    send(w, "sendhandle", {A("getmany")});
    idle();
    ASSERT_EQ(rec.messages().size(), 1u);
    EXPECT_TRUE(rec.messages()[0].text.starts_with("many 3 3"));
    EXPECT_EQ(std::count(rec.messages()[0].text.begin(), rec.messages()[0].text.end(), ' '), 32767);
}

companions::Cornerpin *cornerpin(void *pin) {
    return dynamic_cast<companions::Cornerpin *>(find_live(pin));
}

TEST_F(MessageRouting, MediaSwitchTheInputCornerpinOnOnceAndPassTheMedia) {
    void *in = input_pin();
    const std::string enable = tn(in) + ".enable = ";
    send(w, "zel_matrix", {A("m1")});
    idle();
    EXPECT_TRUE(traced_in_order({tn(in) + ".enable -> 0", enable + "1", tn(in) + " <- zel_matrix"}));
    EXPECT_EQ(cornerpin(in)->source(), gensym("m1"));
    send(w, "zel_gl_texture", {A("t1")});
    idle();
    EXPECT_EQ(cornerpin(in)->source(), gensym("t1"));
    EXPECT_EQ(trace_count(enable + "1"), 1) << "an input corner-pin already on is not set again";
    EXPECT_EQ(cornerpin(output_pin())->source(), _zel_sym_nothing);

    trace::clear();
    send(w, "clear", {A("ignored")});
    send(w, "clear");
    idle();
    EXPECT_EQ(trace_count(enable + "0"), 2);
    EXPECT_EQ(trace_count(tn(in) + " <- *"), 0) << "clear is not passed on";
    EXPECT_EQ(cornerpin(in)->source(), gensym("t1")) << "clear passes nothing on";

    trace::clear();
    send(w, "zel_gl_texture", {A("t2")});
    idle();
    EXPECT_TRUE(traced_in_order({tn(in) + ".enable -> 0", enable + "1", tn(in) + " <- zel_gl_texture"}));
    EXPECT_EQ(cornerpin(in)->source(), gensym("t2"));
}

TEST_F(MessageRouting, FrontAndDblclickRaiseTheWindow) {
    auto *box = dynamic_cast<companions::WindowBox *>(find_live(window()));
    ASSERT_NE(box, nullptr);
    send(w, "front", {A(1), A("x")});
    idle();
    EXPECT_EQ(box->front_count(), 1);
    call(w, "dblclick");
    EXPECT_EQ(box->front_count(), 2);
    EXPECT_EQ(trace_count(tn(window()) + " <- front"), 2) << "arguments are not passed on";
}

}  // namespace
}  // namespace kov::test
