// Making and freeing boxes and library objects; the loader.
#include <fstream>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "tests/host/api/probe_fixture.hpp"

namespace kov::test {
namespace {

class Lifecycle : public ProbeTest {};

TEST_F(Lifecycle, FreeRunsTheFreeFunctionThenReleasesOutletsAndPendingWork) {
    static int32_t frees;  // the plug-in keeps its address
    frees = 0;
    probe_object *x = probe();
    object_method_imp(x, gensym("counter"), &frees, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    void *outlet = x->out_bang;
    ASSERT_NE(find_live(outlet), nullptr);
    free_box(x);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(find_live(outlet), nullptr);
    EXPECT_EQ(find_live(x), nullptr);
}

TEST_F(Lifecycle, AllocationFailureMakesNoBox) {
    fail_next_allocation();
    EXPECT_EQ(probe(), nullptr);
    auto lines = take_console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("couldn't be made"), std::string::npos) << lines[0];
    EXPECT_NE(probe(), nullptr);
}

TEST_F(Lifecycle, AConstructorThatGivesUpLeavesNothingBehind) {
    size_t before = live_objects().size();
    EXPECT_EQ(probe({A("fail")}), nullptr);
    EXPECT_EQ(live_objects().size(), before);
    EXPECT_EQ(take_console().size(), 1u);
}

TEST_F(Lifecycle, UnknownClassesAreOneConsoleLine) {
    EXPECT_EQ(object_new_typed(_zel_sym_box, gensym("no.such.class"), 0, nullptr), nullptr);
    EXPECT_EQ(newinstance(gensym("no.such.class"), 0, nullptr), nullptr);
    EXPECT_EQ(zel_object_new_imp(gensym("no_such_lib"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              nullptr);
    EXPECT_EQ(take_console().size(), 3u);
}

TEST_F(Lifecycle, TraceNamesAreSerialPerClassOrGiven) {
    probe_object *a = probe();
    probe_object *b = probe({}, "mine");
    probe_object *c = probe();
    EXPECT_EQ(find_live(a)->trace_name(), "probe#1");
    EXPECT_EQ(find_live(b)->trace_name(), "mine");
    EXPECT_EQ(find_live(c)->trace_name(), "probe#2");
}

TEST_F(Lifecycle, ClassAttributesAreTheClasssNotTheCallers) {
    kov_class *c = find_class(nullptr, "probe");
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(c->attrs.empty());
    zel_object_free(c->attrs[0]->handle());
    EXPECT_EQ(take_console().size(), 1u);
    EXPECT_NE(find_live(c->attrs[0]->handle()), nullptr);
}

struct LoadCase {
    const char *what;
    std::string path;
    const char *error;
};

TEST_F(Lifecycle, LoaderErrorsLeaveTheHostAsItWas) {
    std::string text = ::testing::TempDir() + "/not_a_library.so";
    std::ofstream(text) << "just text\n";
    const LoadCase cases[] = {
        {"missing", "/nonexistent/dir/plugin.so", "no such file"},
        {"a folder", ::testing::TempDir(), "not a file"},
        {"not a library", text, "not a loadable plug-in"},
        {"no entry", std::string(KOV_TEST_PLUGIN_DIR) + "/no_entry_plugin.so", "no ext_main"},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = registered_class_count();
        PluginLoad r = load_plugin(c.path);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_EQ(registered_class_count(), before);
    }
}

TEST_F(Lifecycle, APluginLoadsOnce) {
    size_t before = registered_class_count();
    PluginLoad again = load_plugin(kProbePlugin);
    ASSERT_TRUE(again.ok);
    ASSERT_EQ(again.classes.size(), 1u);
    EXPECT_EQ(again.classes[0]->name, "probe");
    EXPECT_EQ(registered_class_count(), before);
}

}  // namespace
}  // namespace kov::test
