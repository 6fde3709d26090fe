// Feeds the fuzzer's bytes to the script runner as a patch script, with the built zel.world
// plug-in loaded through the loader, in virtual time. Each input runs in a fresh host state;
// afterwards every object it made must be gone and nothing may be left queued.
//
// The harness bounds what one input may cost, so that every input stays fast: the time
// `run` lets pass, the number of boxes, matrix sizes and the numbers that size windows and
// captures. Files named by the script are kept inside a scratch folder.
//
// One line of its own: "!fail" makes the host's next allocation fail, as memory running out
// would.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/cli/plugin_path.hpp"
#include "kovhost/cli/script_parser.hpp"
#include "kovhost/cli/script_session.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace {

using kov::cli::Word;
namespace fs = std::filesystem;

constexpr size_t kMaxInputBytes = 8192;
constexpr double kRunBudgetMs = 120;  // virtual time one input may let pass in all
constexpr int kMaxBoxes = 4;
constexpr long kMaxMatrixSide = 64;
// Numbers above kFoldAbove and up to the largest side a window or capture takes are folded
// below it: they would make frames large enough to dominate the run. Larger ones stay, to
// probe limits and overflow; on a line about a rectangle, where two large corners can still
// make a large window, they stay only from kKeepAbove.
constexpr double kFoldAbove = 256;
constexpr double kLargestSide = 16384;
constexpr double kKeepAbove = 1e15;

std::FILE *g_out = nullptr;
fs::path g_scratch;
size_t g_baseline_objects = 0;
const char *g_plugin = KOV_PLUGIN_DIR "/zel.world.so";

[[noreturn]] void fail(const std::string &what) {
    std::fprintf(stderr, "script_fuzzer: %s\n", what.c_str());
    std::abort();
}

void fold_number(Word &w, double keep_above) {
    if (w.kind == Word::Kind::long_) {
        double m = std::fabs(double(w.l));
        if (m > kFoldAbove && m <= keep_above) {
            w.l %= int64_t(kFoldAbove);
            w.text = std::to_string(w.l);
        }
    } else if (w.kind == Word::Kind::float_) {
        double m = std::fabs(w.f);
        if (m > kFoldAbove && m <= keep_above) {
            w.f = std::fmod(w.f, kFoldAbove);
            w.text = std::to_string(w.f);
        }
    }
}

// A file name becomes a plain name inside the scratch folder.
void confine_file(Word &w) {
    std::string name;
    for (char c : w.text)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_') name += c;
    if (name.size() > 24) name.resize(24);
    if (name.empty() || name == "." || name == "..") name = "f.png";
    w.text = (g_scratch / name).string();
    w.kind = Word::Kind::symbol;
    w.quoted = true;
}

struct Budget {
    double run_ms = kRunBudgetMs;
    int boxes = kMaxBoxes;
};

// Answers whether the line may run, after bounding what it would cost.
bool admit(std::vector<Word> &words, Budget &budget) {
    if (words.empty() || words[0].kind != Word::Kind::symbol) return true;
    const std::string &cmd = words[0].text;
    if (cmd == "run" && words.size() == 2) {
        std::string error;
        auto ms = kov::cli::parse_duration(words[1].text, &error);
        if (!ms) return true;  // the runner refuses it
        double take = *ms > budget.run_ms ? budget.run_ms : *ms;
        if (take < 0) take = 0;
        budget.run_ms -= take;
        words[1].text = std::to_string(take) + "ms";
        return true;
    }
    double keep_above = kLargestSide;
    for (const Word &w : words)
        if (w.text.find("rect") != std::string::npos) keep_above = kKeepAbove;
    for (size_t i = 1; i < words.size(); ++i) fold_number(words[i], keep_above);
    if (cmd == "load") {
        // Only the plug-in under test: any other library would run code of its own.
        if (words.size() == 2) words[1].text = g_plugin;
        return true;
    }
    if (cmd == "new" && words.size() >= 3) {
        // The class finder looks for CLASS.so: keep it inside the plug-in folder.
        if (!kov::cli::is_plain_class_name(words[2].text)) return false;
        return budget.boxes-- > 0;
    }
    if (cmd == "matrix" && words.size() >= 4) {
        for (size_t i : {2, 3})
            if (words[i].kind == Word::Kind::long_ && words[i].l > kMaxMatrixSide) return false;
        return true;
    }
    if ((cmd == "save" || cmd == "loadimage") && words.size() == 3) {
        confine_file(words[2]);
        return true;
    }
    return true;
}

void reset_host() {
    kov::sched::reset();
    kov::reset_patcher();
    kov::reset_trace_serials();
    kov::trace::clear();
    kov::take_console_lines();
    kov::fail_allocation_after(0);  // one the last input armed and left unused
}

void check_clean() {
    for (const std::string &v : kov::sched::take_violations()) fail("context violation: " + v);
    if (size_t pending = kov::sched::pending_count()) fail(std::to_string(pending) + " items left queued");
    std::vector<kov::HostObject *> live = kov::live_objects();
    if (live.size() != g_baseline_objects) {
        std::string names;
        for (kov::HostObject *o : live) names += " " + o->trace_name();
        fail(std::to_string(live.size() - g_baseline_objects) + " objects outlived the script:" + names);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kov::set_console_echo(false);
    kov::sched::set_check_policy(kov::sched::Policy::abort);
    g_out = std::fopen("/dev/null", "w");
    g_scratch = fs::temp_directory_path() / ("kov_script_fuzzer_" + std::to_string(::getpid()));
    fs::create_directories(g_scratch);
    kov::PluginLoad load = kov::load_plugin(g_plugin);
    if (!load.ok) fail("cannot load " + std::string(g_plugin) + ": " + load.error);
    // Making and freeing one world first leaves whatever the host keeps for the class.
    reset_host();
    {
        kov::cli::Session session(kov::cli::RunOptions{}, g_out);
        std::string error;
        session.execute(kov::cli::parse_line("new w zel.world").words, &error);
        session.settle();
        session.finish();
    }
    g_baseline_objects = kov::live_objects().size();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInputBytes) return -1;
    reset_host();
    std::string_view script(reinterpret_cast<const char *>(data), size);
    Budget budget;
    {
        kov::cli::Session session(kov::cli::RunOptions{}, g_out);
        while (!script.empty()) {
            size_t end = script.find('\n');
            std::string_view line = script.substr(0, end);
            script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
            if (line == "!fail") {
                kov::fail_next_allocation();
                continue;
            }
            kov::cli::ParsedLine parsed = kov::cli::parse_line(line);
            if (!parsed.ok() || !admit(parsed.words, budget)) continue;
            std::string error;
            session.execute(parsed.words, &error);
            session.settle();
            kov::take_console_lines();
        }
        session.finish();
    }
    kov::take_console_lines();
    check_clean();
    return 0;
}
