// What the built plug-in file itself carries: ext_main as its only export, and the packaging
// marker section, read back with the standard binary tools.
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

}  // namespace
