// `kovhost ref`: the built command on the probe plug-in and on bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
    int status = -1;
    std::string out;
};

Result kovhost(const std::string &args) {
    Result r;
    std::string cmd = std::string(KOV_TEST_KOVHOST) + " " + args + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

const std::string kPlugins = KOV_TEST_PLUGIN_DIR;

TEST(RefCommand, JsonListsMethodsAndAttributesInOrder) {
    Result r = kovhost("ref --json " + kPlugins + "/probe_plugin.so");
    ASSERT_EQ(r.status, 0) << r.out;
    const nlohmann::json ref = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(ref.is_discarded()) << r.out;
    EXPECT_EQ(ref["class"], "probe");
    std::vector<std::string> selectors;
    for (const auto &m : ref["methods"]) selectors.push_back(m["selector"]);
    EXPECT_EQ(selectors, (std::vector<std::string>{"int", "bang", "two", "gimme", "later", "secret", "emit",
                                                   "recreate", "counter"}));
    EXPECT_EQ(ref["methods"][2],
              nlohmann::json::parse(R"({"selector": "two", "kind": "direct", "args": ["long", "long"]})"));
    EXPECT_EQ(ref["methods"][4],
              nlohmann::json::parse(R"({"selector": "later", "kind": "deferred", "args": ["any"]})"));
    EXPECT_EQ(ref["methods"][5],
              nlohmann::json::parse(R"({"selector": "secret", "kind": "private", "args": []})"));
    std::vector<std::string> names;
    for (const auto &a : ref["attributes"]) names.push_back(a["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"l", "f", "s", "arr", "fa", "d", "usurp", "plug"}));
    EXPECT_EQ(ref["attributes"][0],
              nlohmann::json::parse(R"({"name": "l", "type": "long", "count": 1, "flags": "0x08040000",
        "getter": "host", "setter": "host", "label": null, "style": null, "enumvals": null, "introduced": null,
        "obsolete": null, "invisible": null})"));
    EXPECT_EQ(ref["attributes"][7],
              nlohmann::json::parse(R"({"name": "plug", "type": "long", "count": 3, "flags": "0x08040000",
        "getter": "plugin", "setter": "plugin", "label": "Plug Value", "style": "enum", "enumvals": ["a", "b c"],
        "introduced": null, "obsolete": 1, "invisible": null})"));
    // The keys in the order the contract lists them.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto &[key, value] : ordered["attributes"][0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "count", "flags", "getter", "setter", "label",
                                              "style", "enumvals", "introduced", "obsolete", "invisible"}));
}

// Whatever bytes a name holds, the answer parses as JSON: quotes, backslashes and control
// characters escaped and read back as they were, bytes that aren't UTF-8 as U+FFFD.
TEST(RefCommand, JsonIsValidWhateverBytesANameHolds) {
    Result r = kovhost("ref --json " + kPlugins + "/odd_names_plugin.so");
    ASSERT_EQ(r.status, 0) << r.out;
    const nlohmann::json ref = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(ref.is_discarded()) << r.out;
    EXPECT_EQ(ref["class"], "odd\xef\xbf\xbd");
    std::vector<std::string> selectors;
    for (const auto &m : ref["methods"]) selectors.push_back(m["selector"]);
    EXPECT_EQ(selectors, (std::vector<std::string>{"quote\"back\\slash", "ctl\x01\t\n", "utf8-\xc3\xa9",
                                                   "latin1-\xef\xbf\xbd", "cut-\xef\xbf\xbd"}));
}

// The built plug-in's whole tables, as the command prints them, against the reviewed copy in
// tests/world: a change to a method or attribute row shows there as a diff to read. On a
// difference the command's answer is written beside the test binary, to compare and, once
// reviewed, copy over the golden file.
TEST(RefCommand, ZelWorldMatchesTheReviewedReference) {
    Result r = kovhost("ref --json zel.world");
    ASSERT_EQ(r.status, 0) << r.out;
    const nlohmann::json actual = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(actual.is_discarded()) << r.out;
    const std::string golden_path = std::string(KOV_SOURCE_DIR) + "/tests/world/zel.world.ref.json";
    std::ifstream golden_file(golden_path);
    const nlohmann::json golden = nlohmann::json::parse(golden_file, nullptr, false);
    if (actual == golden) return;
    const std::string written = "zel.world.ref.json";
    std::ofstream(written) << actual.dump(2) << "\n";
    std::istringstream want(golden.is_discarded() ? std::string() : golden.dump(2));
    std::istringstream got(actual.dump(2));
    std::string w, g;
    int line = 1;
    while (std::getline(want, w) && std::getline(got, g) && w == g) ++line;
    ADD_FAILURE() << "kovhost ref --json zel.world differs from " << golden_path << " at line " << line
                  << ":\n  reviewed: " << w << "\n  now:      " << g << "\nthe whole answer is in " << written
                  << " (in the test's working folder)";
}

TEST(RefCommand, FindsAClassOnTheSearchPath) {
    // The probe plug-in's file is not named after its class, so the class is not found...
    EXPECT_EQ(kovhost("ref --path " + kPlugins + " probe").status, 1);
    // ...while the built plug-in is found by its class name in the build's folder.
    Result r = kovhost("ref zel.world");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("class zel.world\n", 0), 0u) << r.out;
}

TEST(RefCommand, ExitStatus) {
    const std::pair<const char *, int> cases[] = {
        {"ref", 2},     {"ref --json", 2},    {"ref --path", 2},        {"ref --bogus zel.world", 2},
        {"ref a b", 2}, {"nosuchcommand", 2}, {"ref no.such.class", 1}, {"ref /nonexistent/x.so", 1},
    };
    for (auto &[args, status] : cases) EXPECT_EQ(kovhost(args).status, status) << args;
}

}  // namespace
