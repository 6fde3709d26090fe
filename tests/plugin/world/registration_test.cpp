// The zel.world class as the host holds it after ext_main: which rows share a handler. The
// rows themselves, in order, are checked against tests/world/zel.world.ref.json (ref_test).
#include <set>

#include "kovhost/api/classes.hpp"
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
