// What the built plug-in file itself carries: ext_main as its only export, and the packaging
// marker section, read back with the standard binary tools; and what loading it does first,
// seen in a fresh kovhost process (in this one the plug-in is loaded before any test's trace).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

std::string plugin() {
    return KOV_TEST_PLUGIN;
}

TEST(WorldPackaging, ExportsExtMainAlone) {
    std::istringstream lines(run("nm -D --defined-only '" + plugin() + "'"));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string value, kind, name;
        if (words >> value >> kind >> name) names.push_back(name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"ext_main"});
}

TEST(WorldPackaging, CarriesTheMarkerSection) {
    auto out = std::filesystem::temp_directory_path() / ("zel_world_marker_" + std::to_string(getpid()));
    run("objcopy -O binary --only-section=.R52OBJECTPROPERTIES '" + plugin() + "' '" + out.string() + "'");
    std::ifstream in(out, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(out);
    EXPECT_EQ(bytes, R"({"r52factoryexternal":"yes"})");
}

// Before the class exists, one box of each companion class whose library-side class world_new
// makes is made and freed at once, in this order; nothing else crosses the boundary before.
TEST(WorldPackaging, LoadingMakesAndFreesTheCompanionBoxesFirst) {
    std::istringstream lines(run("printf 'new w zel.world\\n' | '" + std::string(KOV_TEST_KOVHOST) +
                                 "' run --trace - 2>/dev/null"));
    std::vector<std::string> first;
    for (std::string line; first.size() < 6 && std::getline(lines, line);) first.push_back(line);
    EXPECT_EQ(first,
              (std::vector<std::string>{"~ zel.gl.render#1 freed", "~ zel.gl.cornerpin#1 freed",
                                        "~ zel.phys.world#1 freed", "~ zel.gl.handle#1 freed",
                                        "~ zel.gl.asyncread#1 freed", "~ zel_window#1 <- get_kov_obj"}));
}

}  // namespace
