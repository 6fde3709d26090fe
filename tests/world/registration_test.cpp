// The zel.world class as the host holds it after ext_main: methods, attributes and their
// attribute attributes in registration order, and the class set-up.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/format.hpp"
#include "plugin/world/world_object.h"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

class WorldRegistration : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        cls = find_class(_zel_sym_box, "zel.world");
        ASSERT_NE(cls, nullptr);
    }
    kov_class *cls = nullptr;
};

TEST_F(WorldRegistration, ClassSetUp) {
    EXPECT_EQ(cls->size, static_cast<long>(sizeof(world_object)));
    EXPECT_EQ(cls->ctor_args, std::vector<short>{KOV_ARG_ANY});
    EXPECT_NE(cls->ctor, nullptr);
    EXPECT_NE(cls->dtor, nullptr);
    EXPECT_EQ(cls->menu, nullptr);
    EXPECT_EQ(cls->obex_offset, static_cast<long>(offsetof(world_object, obex)));
    EXPECT_TRUE(cls->wrapped);
    EXPECT_EQ(cls->zel_class, nullptr);
    EXPECT_EQ(cls->wrap_flags, 0);
    EXPECT_TRUE(cls->probing);
    EXPECT_EQ(cls->ns, _zel_sym_box);
}

TEST_F(WorldRegistration, MethodsInOrder) {
    struct Row {
        const char *selector;
        MethodKind kind;
        std::vector<short> args;
    };
    using enum MethodKind;
    const std::vector<Row> expected = {
        {"int", direct, {KOV_ARG_LONG}},
        {"bang", direct, {}},
        {"draw", deferred, {}},
        {"zel_matrix", deferred, {}},
        {"zel_gl_texture", deferred, {}},
        {"clear", deferred, {}},
        {"front", deferred, {}},
        {"sendwindow", deferred, {}},
        {"sendrender", deferred, {}},
        {"sendnode", deferred, {}},
        {"sendphys", deferred, {}},
        {"sendcornerpin", deferred, {}},
        {"sendhandle", deferred, {}},
        {"notify", priv, {KOV_ARG_PRIVATE}},
        {"fileusage", priv, {KOV_ARG_PRIVATE}},
        {"assist", priv, {KOV_ARG_PRIVATE}},
        {"dblclick", priv, {KOV_ARG_PRIVATE}},
        {"get_phys_world", priv, {KOV_ARG_PRIVATE}},
        {"detach_name", priv, {KOV_ARG_PRIVATE}},
        {"attach_name", priv, {KOV_ARG_PRIVATE}},
        {"getoutputmess", priv, {KOV_ARG_PRIVATE}},
    };
    ASSERT_EQ(cls->methods.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const MethodEntry &m = cls->methods[i];
        SCOPED_TRACE(expected[i].selector);
        EXPECT_EQ(m.selector, gensym(expected[i].selector));
        EXPECT_EQ(m.kind, expected[i].kind);
        // A deferred method takes any arguments; how the host records that is its own affair.
        if (m.kind != deferred) {
            EXPECT_EQ(m.args, expected[i].args);
        }
        EXPECT_NE(m.fn, nullptr);
    }
}

// "front" and "dblclick" share one handler, the three media selectors another; every other
// selector has a handler of its own.
TEST_F(WorldRegistration, SharedHandlers) {
    auto fn = [&](const char *sel) { return cls->find_method(gensym(sel))->fn; };
    EXPECT_EQ(fn("front"), fn("dblclick"));
    EXPECT_EQ(fn("zel_matrix"), fn("zel_gl_texture"));
    EXPECT_EQ(fn("zel_matrix"), fn("clear"));
    std::set<kov_method> distinct;
    for (const MethodEntry &m : cls->methods) distinct.insert(m.fn);
    EXPECT_EQ(distinct.size(), 21u - 3u);
}

std::string meta_text(const AttrAttr &a) {
    std::string text = std::string(a.name->s_name) + ":" + a.type->s_name + "=";
    for (size_t i = 0; i < a.value.size(); ++i) {
        if (i) text += "|";
        text += a.value[i].a_type == KOV_A_SYM ? a.value[i].a_w.w_sym->s_name : format_atom(a.value[i]);
    }
    return text;
}

TEST_F(WorldRegistration, AttributesInOrder) {
    constexpr long none = 0;
    enum Acc { host, plugin };
    struct Row {
        const char *name;
        const char *type;
        long count;
        long offset;
        Acc get, set;
        std::vector<std::string> metas;
    };
#define F(f) static_cast<long>(offsetof(world_object, f))
    const std::string onoff = "style:symbol=onoff";
    const std::vector<Row> expected = {
        {"enable", "long", 1, F(enable), host, plugin, {onoff, "label:symbol=Enable"}},
        {"displaylink", "long", 1, F(displaylink), host, plugin, {onoff, "label:symbol=Display Link"}},
        {"interval", "long", 1, F(interval), host, plugin, {"label:symbol=Interval"}},
        {"fps", "float32", 1, F(fps), host, plugin, {"label:symbol=FPS"}},
        {"fsaa", "long", 1, F(fsaa), host, plugin, {onoff, "label:symbol=FSAA"}},
        {"dim", "long", 2, none, plugin, plugin, {"label:symbol=Dim"}},
        {"size", "long", 2, none, plugin, plugin, {"label:symbol=Size"}},
        {"windowposition", "long", 2, none, plugin, plugin, {"label:symbol=Window Position"}},
        {"rect", "long", 4, none, plugin, plugin, {"label:symbol=Rect"}},
        {"floating", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Floating"}},
        {"fullscreen", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Fullscreen"}},
        {"fsmenubar", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Fullscreen Menubar"}},
        {"border", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Border"}},
        {"sync", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Sync"}},
        {"shared", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Shared"}},
        {"visible", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Visible"}},
        {"drawto", "symbol", 1, none, plugin, plugin, {"label:symbol=Drawto"}},
        {"erase_color",
         "float32",
         4,
         F(erase_color),
         host,
         plugin,
         {"style:symbol=rgba", "label:symbol=Erase Color"}},
        {"output_texture",
         "long",
         1,
         F(output_texture),
         host,
         plugin,
         {onoff, "label:symbol=Output Texture"}},
        {"capture", "long", 1, F(output_texture), host, plugin, {onoff, "label:symbol=Capture"}},
        {"output_matrix", "long", 1, F(output_matrix), host, plugin, {onoff, "label:symbol=Output Matrix"}},
        {"matrix_mode_async",
         "long",
         1,
         F(matrix_mode_async),
         host,
         host,
         {onoff, "label:symbol=Matrix Mode Async", "introduced:symbol=8.0.0"}},
        {"phys_worldname", "symbol", 1, none, plugin, plugin, {"label:symbol=Physics World Name"}},
        {"enable_cornerpin",
         "long",
         1,
         F(enable_cornerpin),
         host,
         plugin,
         {onoff, "label:symbol=Enable Cornerpin"}},
        {"auto_handle", "long", 1, F(auto_handle), host, plugin, {onoff, "label:symbol=Auto Handle"}},
        {"esc_fullscreen", "long", 1, F(esc_fullscreen), host, host, {onoff, "label:symbol=Esc Fullscreen"}},
        {"position", "float32", 3, none, plugin, plugin, {"label:symbol=Position"}},
        {"rotate", "float32", 4, none, plugin, plugin, {"label:symbol=Rotate"}},
        {"quat", "float32", 4, none, plugin, plugin, {"label:symbol=Quat"}},
        {"rotatexyz", "float32", 3, none, plugin, plugin, {"label:symbol=Rotate XYZ"}},
        {"scale", "float32", 3, none, plugin, plugin, {"label:symbol=Scale"}},
        {"ortho",
         "long",
         1,
         none,
         plugin,
         plugin,
         {"style:symbol=enumindex",
          "enumvals:atom=Off (Perspective)|Orthographic (Lens Angle)|Orthographic (No Lens Angle)",
          "label:symbol=Ortho"}},
        {"high_res", "long", 1, F(high_res), host, host, {"obsolete:long=1", "invisible:long=1"}},
        {"drawbang",
         "symbol",
         1,
         F(drawbang),
         host,
         host,
         {"style:symbol=enum", "enumvals:atom=prerender|postrender", "label:symbol=Draw Bang"}},
        {"name", "symbol", 1, F(name), host, plugin, {"label:symbol=Name"}},
        {"preserve_aspect", "long", 1, none, plugin, plugin, {onoff, "label:symbol=Preserve Aspect"}},
    };
#undef F
    ASSERT_EQ(cls->attrs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Row &e = expected[i];
        const AttrObject &a = *cls->attrs[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(a.name(), gensym(e.name));
        EXPECT_EQ(a.type(), gensym(e.type));
        EXPECT_EQ(a.array(), e.count >= 2);
        EXPECT_EQ(a.count(), e.count);
        EXPECT_EQ(a.flags(), 0x08040000L);
        EXPECT_EQ(a.offset(), e.offset);
        EXPECT_EQ(a.count_offset(), 0);
        EXPECT_EQ(a.getter() != nullptr, e.get == plugin);
        EXPECT_EQ(a.setter() != nullptr, e.set == plugin);
        std::vector<std::string> metas;
        for (const AttrAttr &m : a.attr_attrs()) metas.push_back(meta_text(m));
        EXPECT_EQ(metas, e.metas);
    }
}

// Attributes served by one accessor pair are registered with the same functions.
TEST_F(WorldRegistration, SharedAccessors) {
    auto at = [&](const char *name) { return cls->find_attr(gensym(name)); };
    EXPECT_EQ(at("capture")->setter(), at("output_texture")->setter());
    for (const char *name : {"rect", "floating", "fullscreen", "fsmenubar", "border", "shared", "visible"}) {
        EXPECT_EQ(at(name)->getter(), at("size")->getter()) << name;
        EXPECT_EQ(at(name)->setter(), at("size")->setter()) << name;
    }
    EXPECT_EQ(at("sync")->getter(), at("size")->getter());
    EXPECT_NE(at("sync")->setter(), at("size")->setter());
    for (const char *name : {"rotate", "quat", "rotatexyz", "scale"}) {
        EXPECT_EQ(at(name)->getter(), at("position")->getter()) << name;
        EXPECT_EQ(at(name)->setter(), at("position")->setter()) << name;
    }
    EXPECT_NE(at("position")->getter(), at("size")->getter());
}

}  // namespace
}  // namespace kov::test
