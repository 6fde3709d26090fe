// The host's modules: a process that makes none of their objects loads none of their large
// libraries, and each module registers exactly the classes its row in the table names, so a
// class added to a module but not to the table cannot go unfound.
#include "kovhost/api/modules.hpp"

#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kovhost/api/object_state.hpp"

namespace kov {
namespace {

// Whether a shared object whose path contains part is loaded in this process.
bool loaded(const char *part) {
    struct Look {
        const char *part;
        bool found = false;
    } look{part};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *l = static_cast<Look *>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(l->part) != std::string::npos)
                l->found = true;
            return 0;
        },
        &look);
    return look.found;
}

std::vector<std::string> added(std::vector<std::string> before, std::vector<std::string> after) {
    std::ranges::sort(before);
    std::ranges::sort(after);
    std::vector<std::string> out;
    std::ranges::set_difference(after, before, std::back_inserter(out));
    return out;
}

std::vector<std::string> sorted(std::span<const char *const> names) {
    std::vector<std::string> out(names.begin(), names.end());
    std::ranges::sort(out);
    return out;
}

// Runs in a fresh process of its own (threadsafe death tests re-run the binary for this one
// test), so that no earlier test has loaded a module. Failures end it with code 1.
void check_modules_in_a_fresh_process() {
    auto fail = [](const std::string &why) {
        fprintf(stderr, "%s\n", why.c_str());
        _exit(1);
    };
    for (const char *library : {"libavcodec", "libBulletDynamics", "libassimp", "libfreetype", "libepoxy",
                                "libSDL2", "libspng", "libjpeg", "libpng16"})
        if (loaded(library)) fail(std::string(library) + " is loaded before any module");
    for (const HostModule &m : host_modules()) {
        if (loaded(m.file)) fail(std::string(m.file) + " is loaded before any of its objects");
        for (const char *c : m.box_classes)
            if (module_of_box_class(c) != &m) fail(std::string(c) + " is in two modules");
        const std::vector<std::string> boxes = native_box_class_names();
        const std::vector<std::string> libraries = native_library_class_names();
        if (std::string why = load_module(m); !why.empty()) fail(why);
        if (added(boxes, native_box_class_names()) != sorted(m.box_classes))
            fail(std::string(m.file) + " registered other box classes than its table row names");
        if (added(libraries, native_library_class_names()) != sorted(m.library_classes))
            fail(std::string(m.file) + " registered other library classes than its table row names");
    }
    if (!loaded("libavcodec") || !loaded("libBulletDynamics") || !loaded("libspng") || !loaded("libjpeg"))
        fail("the modules did not bring their libraries");
    _exit(0);
}

TEST(HostModules, LoadedOnlyWhenAskedAndHoldingExactlyTheClassesTheyList) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_modules_in_a_fresh_process(), testing::ExitedWithCode(0), "^$");
}

TEST(HostModules, AClassOfAModuleIsFoundThroughTheModule) {
    for (const HostModule &m : host_modules()) {
        for (const char *c : m.box_classes) EXPECT_NE(find_native_box_class(c), nullptr) << c;
        for (const char *c : m.library_classes) EXPECT_NE(find_native_library_class(c), nullptr) << c;
    }
    EXPECT_EQ(find_native_box_class("zel.no.such.class"), nullptr);
}

}  // namespace
}  // namespace kov
