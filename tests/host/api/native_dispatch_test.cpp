// Native objects behind the same C calls: messages and slot calls reach their virtuals,
// attributes fall back as for plug-in boxes, and host-owned objects refuse a stray free.
#include "kovhost/api/classes.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "tests/support/host_fixture.hpp"

namespace kov::test {
namespace {

// Knows "ping" (answering its argument count) and has one long attribute, "level".
class Pinger : public NativeObject {
  public:
    Pinger() : NativeObject("test.pinger") {}
    kov_err call_typed(symbol *sel, std::span<atom> args, atom *result) override {
        if (sel != gensym("ping")) return HostObject::call_typed(sel, args, result);
        ++pings;
        atom_setlong(result, static_cast<atom_long>(args.size()));
        return KOV_ERR_NONE;
    }
    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override {
        if (sel != gensym("slot")) return HostObject::call_imp(sel, slots, understood);
        *understood = true;
        return slots[1];
    }
    bool has_attr(symbol *name) const override { return name == gensym("level"); }
    kov_err attr_get(symbol *, int32_t *ac, atom **av) override {
        if (*ac == 0 || !*av) {
            *av = static_cast<atom *>(zel_getbytes(sizeof(atom)));
            *ac = 1;
        }
        atom_setlong(*av, level);
        return KOV_ERR_NONE;
    }
    kov_err attr_set(symbol *, std::span<atom> v) override {
        if (!v.empty()) level = atom_getlong(&v[0]);
        return KOV_ERR_NONE;
    }
    int pings = 0;
    atom_long level = 0;
};

const bool registered = [] {
    register_native_box_class("test.pinger", [](std::span<atom>) { return std::make_unique<Pinger>(); });
    register_native_library_class("test_pinger", [](const Slots &) { return std::make_unique<Pinger>(); });
    return true;
}();

class NativeDispatch : public HostTest {};

TEST_F(NativeDispatch, MessagesReachTheVirtualsThenTheAttributes) {
    void *x = make("test.pinger");
    ASSERT_NE(x, nullptr);
    auto *p = dynamic_cast<Pinger *>(find_live(x));
    ASSERT_NE(p, nullptr);
    kov_zel_obex_dumpout_set(x, outlet_new(x, nullptr));
    OutletRecorder out(x);

    send(x, "ping", {A(1), A(2)});
    EXPECT_EQ(p->pings, 1);
    send(x, "level", {A(4)});
    EXPECT_EQ(p->level, 4);
    send(x, "getlevel");
    EXPECT_EQ(out.lines(), std::vector<std::string>{"0: level 4"});
    send(x, "pong");
    EXPECT_EQ(take_console().size(), 1u);

    atom rv;
    atom two[2] = {A(1), A(2)};
    EXPECT_EQ(object_method_typed(x, gensym("ping"), 2, two, &rv), KOV_ERR_NONE);
    EXPECT_EQ(atom_getlong(&rv), 2);
    EXPECT_EQ(object_attr_getlong(x, gensym("level")), 4);

    int marker = 0;
    EXPECT_EQ(object_method_imp(x, gensym("slot"), nullptr, &marker, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              &marker);
    EXPECT_EQ(object_method_imp(x, gensym("noslot"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              nullptr);
    EXPECT_EQ(take_console().size(), 1u);
}

TEST_F(NativeDispatch, LibraryObjectsAndJoinedBoxes) {
    void *lib = zel_object_new_imp(gensym("test_pinger"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_NE(lib, nullptr);
    void *box = make("test.pinger");
    EXPECT_EQ(kov_zel_obex_zelob_get(box), nullptr);
    set_library_object(*find_live(box), find_live(lib));
    EXPECT_EQ(kov_zel_obex_zelob_get(box), lib);
    zel_object_free(lib);
    EXPECT_EQ(find_live(lib), nullptr);
    EXPECT_EQ(kov_zel_obex_zelob_get(box), nullptr);
}

TEST_F(NativeDispatch, HostOwnedObjectsAreNotFreedByAStrayCall) {
    Pinger kept;
    set_host_owned(kept);
    freeobject(kept.handle());
    EXPECT_NE(find_live(kept.handle()), nullptr);
    EXPECT_EQ(take_console().size(), 1u);
}

}  // namespace
}  // namespace kov::test
