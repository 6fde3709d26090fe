// Outlets: their order, what leaves them, connections, re-making one in place; the
// extension store and the patcher.
#include "kovhost/api/outlets.hpp"

#include "kovhost/api/classes.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/host/api/probe_fixture.hpp"
#include "tests/support/traced.hpp"

namespace kov::test {
namespace {

class Outlets : public ProbeTest {};

// A probe (a test's hook on every send) or a receiver down the fan-out that frees the sending
// box: nothing more is read of its outlet or sent in its name (the sanitizer builds check
// the reading). The sender is a host box, whose free is not held back as a plug-in's is.
TEST_F(Outlets, ASendStopsWhenWhatItRunsFreesTheSender) {
    for (const bool freed_by_receiver : {false, true}) {
        SCOPED_TRACE(freed_by_receiver ? "by a receiver" : "by a probe");
        void *a = make("kov.message", {A(1)});
        void *relay = make("kov.message", {A(2)});
        probe_object *b = probe();
        ASSERT_TRUE(a && relay);
        if (freed_by_receiver) {
            ASSERT_TRUE(connect(a, 0, relay));
        }
        ASSERT_TRUE(connect(a, 0, b));
        void *from = freed_by_receiver ? relay : a;
        const int id = add_outlet_probe([&](HostObject &box, int, symbol *, std::span<const atom>) {
            if (&box == find_live(from) && find_live(a)) object_free(a);
        });
        send(a, "bang");
        remove_outlet_probe(id);
        EXPECT_EQ(find_live(a), nullptr);
        EXPECT_EQ(log(b), "new") << "nothing reached b from the freed box";
        free_box(relay);
        free_box(b);
    }
}

// outlet_int and outlet_float send the one number as a message of its own type.
TEST_F(Outlets, TheNumberHelpersSendIntAndFloat) {
    probe_object *x = probe();
    OutletRecorder out(x);
    outlet_int(x->out_bang, -7);
    outlet_float(x->out_left, 0.25);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"1: int -7", "0: float 0.25"}));
}

// Made dump-out, bang, left: each new outlet stands leftmost.
TEST_F(Outlets, NewOutletsStandLeftmost) {
    probe_object *x = probe({}, "p");
    OutletRecorder out(x);
    send(x, "emit");
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"0: int 1", "1: bang", "2: dump 1 m"}));
    auto list = outlets_of(*find_live(x));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->handle(), x->out_left);
    EXPECT_EQ(list[2]->handle(), x->out_dump);
    EXPECT_EQ(list[0]->type(), gensym("zel_matrix"));
    EXPECT_EQ(list[1]->type(), gensym("bang"));
    EXPECT_TRUE(traced_in_order({"~ p <- emit", "~ p.0: int 1", "~ p.1: bang", "~ p.2: dump 1 m"}));
}

TEST_F(Outlets, ConnectionsDeliverAsMessages) {
    probe_object *a = probe();
    probe_object *b = probe();
    ASSERT_TRUE(connect(a, 1, b));
    ASSERT_TRUE(connect(a, 0, b));
    send(a, "emit");
    EXPECT_EQ(log(b), "new int:1 bang");
    EXPECT_FALSE(connect(a, 3, b));
    EXPECT_EQ(take_console().size(), 1u);
    // A freed receiver is forgotten by the outlets that fed it.
    free_box(b);
    send(a, "emit");
    EXPECT_TRUE(take_console().empty());
}

TEST_F(Outlets, RecreateKeepsPositionAndConnections) {
    probe_object *a = probe();
    probe_object *b = probe();
    OutletRecorder out(a);
    ASSERT_TRUE(connect(a, 0, b));
    void *before = a->out_left;
    send(a, "recreate", {A(1)});
    EXPECT_NE(a->out_left, before);
    EXPECT_EQ(find_live(before), nullptr);
    auto list = outlets_of(*find_live(a));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->handle(), a->out_left);
    EXPECT_EQ(list[0]->type(), gensym("zel_gl_texture"));
    send(a, "recreate", {A(0)});
    EXPECT_EQ(outlets_of(*find_live(a))[0]->type(), gensym("zel_matrix"));
    send(a, "emit");
    EXPECT_EQ(out.lines()[0], "0: int 1");
    EXPECT_EQ(log(b), "new int:1");

    void *stranger = b->out_bang;
    EXPECT_EQ(zel_video_recreate_outlet(a, 1, &stranger), KOV_ERR_GENERIC);
    EXPECT_EQ(stranger, b->out_bang);
    EXPECT_EQ(take_console().size(), 1u);
}

TEST_F(Outlets, OutputWhileTheBoxIsMadeIsSeen) {
    OutletRecorder all;
    probe_object *x = probe({A("@plug"), A(1)});
    (void)x;
    send(x, "emit");
    EXPECT_EQ(all.messages().size(), 3u);
}

TEST_F(Outlets, PatcherAndExtensionStore) {
    probe_object *x = probe();
    EXPECT_NE(x->obex, nullptr);
    void *p = nullptr;
    ASSERT_EQ(object_obex_lookup(x, gensym("#P"), &p), KOV_ERR_NONE);
    EXPECT_EQ(p, current_patcher());
    void *e = reinterpret_cast<void *>(1);
    EXPECT_NE(object_obex_lookup(p, gensym("##plugdevice##"), &e), KOV_ERR_NONE);
    EXPECT_EQ(e, nullptr);
    put_patcher_entry(gensym("##plugdevice##"));
    EXPECT_EQ(object_obex_lookup(p, gensym("##plugdevice##"), &e), KOV_ERR_NONE);
    EXPECT_NE(e, nullptr);
    // A fresh patcher knows nothing of the old one's entries.
    reset_patcher();
    probe_object *y = probe();
    ASSERT_EQ(object_obex_lookup(y, gensym("#P"), &p), KOV_ERR_NONE);
    EXPECT_EQ(object_obex_lookup(p, gensym("##plugdevice##"), &e), KOV_ERR_GENERIC);
    EXPECT_EQ(object_obex_lookup(x, gensym("#P"), &p), KOV_ERR_GENERIC);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace kov::test
