// Where the built command and its libraries look for the libraries they need: an empty entry
// in a run path is the folder the command is run from, so a stray library there (a
// libstdc++.so.6 in a patch's folder) would be loaded in place of the system's.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string readelf_dynamic(const std::string &file) {
    std::string out;
    FILE *p = popen(("readelf -d '" + file + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

// The run paths a file names ("RUNPATH" or "RPATH" lines of its dynamic section), as written.
std::vector<std::string> run_paths(const std::string &file) {
    std::vector<std::string> paths;
    const std::string dynamic = readelf_dynamic(file);
    for (size_t at = dynamic.find("path: ["); at != std::string::npos; at = dynamic.find("path: [", at + 1)) {
        const size_t open = at + 7, close = dynamic.find(']', open);
        paths.push_back(dynamic.substr(open, close - open));
    }
    return paths;
}

TEST(SearchPath, NoBuiltBinaryLooksInTheFolderItIsRunFrom) {
    const std::filesystem::path dir = std::filesystem::path(KOV_TEST_KOVHOST).parent_path();
    std::vector<std::string> files = {KOV_TEST_KOVHOST, KOV_TEST_PLUGIN};
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".so") files.push_back(entry.path().string());
    ASSERT_GT(files.size(), 3u);
    for (const std::string &file : files)
        for (const std::string &path : run_paths(file)) {
            const std::string entries = ":" + path + ":";
            EXPECT_EQ(entries.find("::"), std::string::npos)
                << file << " has an empty entry in [" << path << "]";
        }
    // The check can see a run path: kovhost has one (it finds libkov through it).
    EXPECT_FALSE(run_paths(KOV_TEST_KOVHOST).empty());
}

}  // namespace
