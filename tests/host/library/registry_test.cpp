// The name registry and its listeners: names held and moved, listeners waiting for a name,
// attach-once semantics, notification order and the trace, and the error object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kov/kov.h"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/host_fixture.hpp"
#include "tests/support/traced.hpp"

namespace {

using kov::Slots;

struct Heard {
    symbol *name;
    symbol *msg;
    void *sender;
    void *data;
};

// A listener that records what its private "notify" receives.
class Listener : public kov::NativeObject {
  public:
    explicit Listener(std::string trace) : NativeObject("listener") { set_trace_name(std::move(trace)); }
    void *call_imp(symbol *sel, const Slots &s, bool *understood) override {
        if (sel != gensym("notify")) return NativeObject::call_imp(sel, s, understood);
        heard.push_back({static_cast<symbol *>(s[0]), static_cast<symbol *>(s[1]), s[2], s[3]});
        if (on_notify) on_notify();
        return nullptr;
    }
    std::vector<Heard> heard;
    std::function<void()> on_notify;
};

class Sender : public kov::zel::LibraryObject {
  public:
    explicit Sender(std::string trace) : LibraryObject("sender") { set_trace_name(std::move(trace)); }
    using LibraryObject::report_error;
};

class ZelRegistry : public kov::test::HostTest {};

TEST_F(ZelRegistry, NamesStayWithTheirHolderAndMoveWithIt) {
    Sender a("a"), b("b");
    symbol *one = gensym("reg_one"), *two = gensym("reg_two");
    EXPECT_EQ(zel_object_findregistered(one), nullptr);
    EXPECT_EQ(zel_object_register(a.handle(), one), a.handle());
    // A held name answers its holder and is not taken over.
    EXPECT_EQ(zel_object_register(b.handle(), one), a.handle());
    EXPECT_EQ(zel_object_findregistered(one), a.handle());
    // Registering under another name moves the object: the old name is free again.
    EXPECT_EQ(zel_object_register(a.handle(), two), a.handle());
    EXPECT_EQ(zel_object_findregistered(one), nullptr);
    EXPECT_EQ(zel_object_findregistered(two), a.handle());
    zel_object_unregister(a.handle());
    EXPECT_EQ(zel_object_findregistered(two), nullptr);
    EXPECT_EQ(zel_object_register(a.handle(), _zel_sym_nothing), nullptr);
}

TEST_F(ZelRegistry, UniqueNamesAreFreshAndNeverHandedOutTwice) {
    symbol *first = zel_symbol_unique(), *second = zel_symbol_unique();
    EXPECT_NE(first, second);
    EXPECT_EQ(zel_object_findregistered(first), nullptr);
    EXPECT_EQ(std::string(first->s_name).size(), 10u);
    EXPECT_EQ(first->s_name[0], 'u');
}

// A unique name given back comes out again only while nothing holds it or listens under it,
// so making and freeing objects does not grow the symbol table.
TEST_F(ZelRegistry, UniqueNamesGivenBackAreReusedOnlyWhenUnused) {
    Sender holder("holder"), listener("listener");
    symbol *held = zel_symbol_unique(), *heard = zel_symbol_unique(), *loose = zel_symbol_unique();
    zel_object_register(holder.handle(), held);
    zel_object_attach(heard, listener.handle());
    for (symbol *s : {held, heard, gensym("reg_not_unique")}) kov::zel::release_unique_name(s);
    symbol *next = zel_symbol_unique();
    EXPECT_NE(next, held);
    EXPECT_NE(next, heard);
    kov::zel::release_unique_name(loose);
    EXPECT_EQ(zel_symbol_unique(), loose);
    EXPECT_NE(zel_symbol_unique(), loose);  // handed out once per release
    zel_object_detach(heard, listener.handle());
    zel_object_unregister(holder.handle());
}

// A library object's unique names go back when it is freed.
TEST_F(ZelRegistry, AFreedObjectsUniqueNameIsReused) {
    symbol *name = nullptr;
    {
        kov::zel::Matrix m(zel_symbol_unique());
        name = m.get_sym(_zel_sym_name);
        EXPECT_EQ(zel_object_findregistered(name), m.handle());
    }
    EXPECT_EQ(zel_symbol_unique(), name);
}

TEST_F(ZelRegistry, ListenerWaitingForANameHearsItsLaterHolder) {
    Listener l("L");
    Sender s("S");
    symbol *name = gensym("reg_later");
    EXPECT_EQ(zel_object_attach(name, l.handle()), nullptr);  // nobody holds it yet
    zel_object_register(s.handle(), name);
    int data = 7;
    EXPECT_EQ(zel_object_notify(s.handle(), gensym("swap"), &data), KOV_ERR_NONE);
    ASSERT_EQ(l.heard.size(), 1u);
    EXPECT_EQ(l.heard[0].name, name);
    EXPECT_EQ(l.heard[0].msg, gensym("swap"));
    EXPECT_EQ(l.heard[0].sender, s.handle());
    EXPECT_EQ(l.heard[0].data, &data);
    zel_object_detach(name, l.handle());
}

TEST_F(ZelRegistry, AttachingTwiceCountsOnceAndOneDetachUndoesIt) {
    Listener l("L");
    Sender s("S");
    symbol *name = gensym("reg_twice");
    zel_object_register(s.handle(), name);
    EXPECT_EQ(zel_object_attach(name, l.handle()), s.handle());
    zel_object_attach(name, l.handle());
    zel_object_notify(s.handle(), gensym("swap"), nullptr);
    EXPECT_EQ(l.heard.size(), 1u);
    Listener other("other");
    zel_object_attach(name, other.handle());
    EXPECT_EQ(zel_object_detach(name, l.handle()), KOV_ERR_NONE);
    zel_object_notify(s.handle(), gensym("swap"), nullptr);
    EXPECT_EQ(l.heard.size(), 1u);
    // Detaching what is no longer attached is an error and leaves the others listening.
    EXPECT_NE(zel_object_detach(name, l.handle()), KOV_ERR_NONE);
    EXPECT_EQ(other.heard.size(), 1u);
    zel_object_notify(s.handle(), gensym("swap"), nullptr);
    EXPECT_EQ(other.heard.size(), 2u);
    zel_object_detach(name, other.handle());
}

TEST_F(ZelRegistry, ListenersHearInAttachOrderAndTheTraceSaysSo) {
    Listener first("first"), second("second");
    Sender s("S");
    symbol *name = gensym("reg_order");
    zel_object_register(s.handle(), name);
    std::vector<std::string> order;
    first.on_notify = [&] { order.push_back("first"); };
    second.on_notify = [&] { order.push_back("second"); };
    zel_object_attach(name, second.handle());
    zel_object_attach(name, first.handle());
    zel_object_notify(s.handle(), gensym("reshape"), nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    EXPECT_TRUE(
        kov::test::traced_in_order({"~ second notify reshape from S", "~ first notify reshape from S"}));
    zel_object_detach(name, first.handle());
    zel_object_detach(name, second.handle());
}

TEST_F(ZelRegistry, ListenerDetachedByAnEarlierOneIsNotCalled) {
    Listener first("first"), second("second");
    Sender s("S");
    symbol *name = gensym("reg_detach_mid");
    zel_object_register(s.handle(), name);
    zel_object_attach(name, first.handle());
    zel_object_attach(name, second.handle());
    first.on_notify = [&] { zel_object_detach(name, second.handle()); };
    zel_object_notify(s.handle(), gensym("swap"), nullptr);
    EXPECT_EQ(first.heard.size(), 1u);
    EXPECT_TRUE(second.heard.empty());
    zel_object_detach(name, first.handle());
}

TEST_F(ZelRegistry, FreedObjectsLeaveNoNameAndNoListenerBehind) {
    Listener l("L");
    symbol *name = gensym("reg_freed");
    {
        auto listener = std::make_unique<Sender>("gone");
        zel_object_attach(name, listener->handle());
        auto holder = std::make_unique<Sender>("holder");
        zel_object_register(holder->handle(), name);
        zel_object_attach(name, l.handle());
        holder.reset();
        EXPECT_EQ(zel_object_findregistered(name), nullptr);
        Sender next("next");
        zel_object_register(next.handle(), name);
        listener.reset();
        // The freed listener is skipped without a word; the live one still hears.
        zel_object_notify(next.handle(), gensym("swap"), nullptr);
    }
    EXPECT_EQ(l.heard.size(), 1u);
    zel_object_detach(name, l.handle());
}

TEST_F(ZelRegistry, ErrorsDuringAFrameAreAttributedToTheErrorObject) {
    Sender world("world"), companion("companion");
    companion.report_error("no window named w");
    kov_zel_ob3d_seterrorob(world.handle());
    companion.report_error("no window named w");
    kov_zel_ob3d_seterrorob(nullptr);
    EXPECT_EQ(take_console(), (std::vector<std::string>{"companion: no window named w",
                                                        "world: companion: no window named w"}));
}

}  // namespace
