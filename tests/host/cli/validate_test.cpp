// kovhost validate: zel.world passes every check, and each fixture plug-in, breaking one rule,
// fails on that rule and on no other.
#include "kovhost/cli/validate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace kov::cli::testing {
namespace {

struct Validated {
    ChildResult run;
    nlohmann::json report;
    std::set<std::string> rules;  // every rule a failed check names
};

// seed 0: validate picks a fresh one, and its report says which.
Validated validate(const std::string &target, const char *level = "2", std::uint64_t seed = 11) {
    std::vector<std::string> args = {"validate", "--level", level, "--json", target};
    if (seed != 0) args.insert(args.end() - 1, {"--seed", std::to_string(seed)});
    Child child(args, std::filesystem::temp_directory_path().string());
    Validated v{child.finish(), {}, {}};
    v.report = nlohmann::json::parse(v.run.out, nullptr, false);
    if (v.report.is_object())
        for (const auto &check : v.report["checks"])
            for (const auto &rule : check["rules"]) v.rules.insert(rule.get<std::string>());
    return v;
}

// At the highest level and a fresh seed each run, so that CI keeps trying new ones; a failure
// names the seed that replays it.
TEST(Validate, ZelWorldPassesEveryCheck) {
    Validated v = validate(KOV_TEST_PLUGIN, "5", 0);
    ASSERT_TRUE(v.report.is_object()) << v.run.out << v.run.err;
    std::cout << "validate --level 5 zel.world, seed " << v.report["seed"] << "\n";
    EXPECT_EQ(v.run.status, 0) << "seed " << v.report["seed"] << ": " << v.run.out;
    EXPECT_EQ(v.report["class"], "zel.world");
    EXPECT_EQ(v.report["checks"].size(), 6u);
    for (const auto &check : v.report["checks"]) {
        EXPECT_TRUE(check["pass"].get<bool>()) << check.dump();
        EXPECT_NE(check["done"], "") << check.dump();  // a pass says what it exercised
    }
}

TEST(Validate, EachFixtureFailsItsRuleAndNoOther) {
    const std::pair<const char *, const char *> fixtures[] = {
        {"clock_companion", "clock-companion"},
        {"clock_allocation", "clock-allocation"},
        {"clock_outlet", "clock-outlet"},
        {"wrong_allocator", "wrong-allocator"},
        {"object_as_block", "wrong-allocator"},
        {"double_free", "double-free"},
        {"leak_companion", "leak-at-free"},
        {"call_after_free", "use-after-free"},
        {"getter_overrun", "getter-overrun"},
        {"listens_after_free", "listens-after-free"},
        {"extra_export", "registration"},
        {"segfault", "crash"},
        {"getter_count", "getter-count"},
        {"free_self", "free-under-its-own-call"},
        {"clock_left_armed", "clock-armed-at-free"},
        {"control", nullptr},  // the same body without a mistake
    };
    for (auto [fixture, rule] : fixtures) {
        SCOPED_TRACE(fixture);
        Validated v = validate(std::string(KOV_FIXTURE_PLUGIN_DIR) + "/" + fixture + ".so");
        ASSERT_TRUE(v.report.is_object()) << v.run.out << v.run.err;
        EXPECT_EQ(v.run.status, rule ? 1 : 0);
        EXPECT_EQ(v.rules, rule ? std::set<std::string>{rule} : std::set<std::string>{}) << v.run.out;
        for (const auto &check : v.report["checks"]) {
            if (check["pass"].get<bool>()) {
                EXPECT_NE(check["done"], "") << check.dump();
            }
        }
    }
}

TEST(Validate, ViolationsAreToldApartByTheRuleTheyBreak) {
    const std::pair<const char *, const char *> cases[] = {
        {"zel_getbytes called from clock (allowed: main, low, other)", "clock-allocation"},
        {"outlet_bang called from clock (allowed: main, low)", "clock-outlet"},
        {"erase on zel_gl_render#1 called from clock (allowed: main, low)", "clock-companion"},
        {"zel_object_method_imp called from clock (allowed: main, low)", "clock-companion"},
        {"class_new called from low (allowed: main)", "context"},
        {"double free: zel_freebytes given a block already freed", "double-free"},
        {"use after free: typedmess called on v after its free", "use-after-free"},
        {"leak at free: v leaves zel_gl_node#1 live after its free", "leak-at-free"},
        {"clock armed at free: v leaves clock#2 armed after its free; its tick is cancelled",
         "clock-armed-at-free"},
        {"getter overrun: g's getter of values wrote past the 1 atom it was given", "getter-overrun"},
    };
    for (auto [text, rule] : cases) EXPECT_EQ(rule_of(text), rule) << text;
}

TEST(Validate, AnUnknownTargetIsAnErrorLine) {
    Child child({"validate", "no_such_class_anywhere"}, std::filesystem::temp_directory_path().string());
    ChildResult r = child.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no plug-in for the class no_such_class_anywhere (looked in /"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace kov::cli::testing
