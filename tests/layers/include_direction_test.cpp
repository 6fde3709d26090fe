// The layers, guarded: every #include in the tree is resolved the way the compiler would and
// held against the rules. Inside kovhost/ a layer includes only itself, the layers below it
// (sched < trace < mem < api < library < render < companions < scene < physics < media < display < patching
// < cli) and include/; the plug-in includes only include/kov/, its own files and the standard library;
// nothing else includes plug-in code, save the instance record that white-box tests read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 13> kLayers{"sched",   "trace",      "mem",   "api",     "library",
                                                   "render",  "companions", "scene", "physics", "media",
                                                   "display", "patching",   "cli"};

// The headers of the C++ standard library, and the C headers it keeps, that the plug-in may use.
const std::set<std::string, std::less<>> &standard_headers() {
    static const std::set<std::string, std::less<>> names{"algorithm",
                                                          "any",
                                                          "array",
                                                          "atomic",
                                                          "barrier",
                                                          "bit",
                                                          "bitset",
                                                          "cassert",
                                                          "cctype",
                                                          "cerrno",
                                                          "cfenv",
                                                          "cfloat",
                                                          "charconv",
                                                          "chrono",
                                                          "cinttypes",
                                                          "climits",
                                                          "clocale",
                                                          "cmath",
                                                          "compare",
                                                          "complex",
                                                          "concepts",
                                                          "condition_variable",
                                                          "coroutine",
                                                          "csetjmp",
                                                          "csignal",
                                                          "cstdarg",
                                                          "cstddef",
                                                          "cstdint",
                                                          "cstdio",
                                                          "cstdlib",
                                                          "cstring",
                                                          "ctime",
                                                          "cuchar",
                                                          "cwchar",
                                                          "cwctype",
                                                          "deque",
                                                          "exception",
                                                          "execution",
                                                          "filesystem",
                                                          "format",
                                                          "forward_list",
                                                          "fstream",
                                                          "functional",
                                                          "future",
                                                          "initializer_list",
                                                          "iomanip",
                                                          "ios",
                                                          "iosfwd",
                                                          "iostream",
                                                          "istream",
                                                          "iterator",
                                                          "latch",
                                                          "limits",
                                                          "list",
                                                          "locale",
                                                          "map",
                                                          "memory",
                                                          "memory_resource",
                                                          "mutex",
                                                          "new",
                                                          "numbers",
                                                          "numeric",
                                                          "optional",
                                                          "ostream",
                                                          "queue",
                                                          "random",
                                                          "ranges",
                                                          "ratio",
                                                          "regex",
                                                          "scoped_allocator",
                                                          "semaphore",
                                                          "set",
                                                          "shared_mutex",
                                                          "source_location",
                                                          "span",
                                                          "sstream",
                                                          "stack",
                                                          "stdexcept",
                                                          "stop_token",
                                                          "streambuf",
                                                          "string",
                                                          "string_view",
                                                          "syncstream",
                                                          "system_error",
                                                          "thread",
                                                          "tuple",
                                                          "type_traits",
                                                          "typeindex",
                                                          "typeinfo",
                                                          "unordered_map",
                                                          "unordered_set",
                                                          "utility",
                                                          "valarray",
                                                          "variant",
                                                          "vector",
                                                          "version",
                                                          "assert.h",
                                                          "ctype.h",
                                                          "errno.h",
                                                          "float.h",
                                                          "inttypes.h",
                                                          "limits.h",
                                                          "math.h",
                                                          "stdarg.h",
                                                          "stdbool.h",
                                                          "stddef.h",
                                                          "stdint.h",
                                                          "stdio.h",
                                                          "stdlib.h",
                                                          "string.h",
                                                          "time.h",
                                                          "wchar.h"};
    return names;
}

// Where a file stands: its top folder and, inside kovhost/ and plugin/, its layer or area.
struct Place {
    std::string top;   // "kovhost", "plugin", "include", "tests", ... or "" outside the tree
    std::string part;  // "api", "world", "kov", ...
};

Place place_of(const std::string &relative) {
    fs::path p(relative);
    auto it = p.begin();
    Place where;
    if (it == p.end()) return where;
    where.top = (it++)->string();
    if (it != p.end() && std::next(it) != p.end()) where.part = it->string();
    return where;
}

int layer_rank(const std::string &layer) {
    auto it = std::find(kLayers.begin(), kLayers.end(), layer);
    return it == kLayers.end() ? -1 : static_cast<int>(it - kLayers.begin());
}

// An include, resolved: the tree-relative path it names, or "" for a header from outside the
// tree (a system or library header); angled says how it was written.
struct Include {
    std::string target;
    std::string written;
    bool angled = false;
};

// OpenGL, EGL and the library that loads them: the headers only the GL renderer includes.
bool graphics_header(const Include &inc) {
    const std::string &w = inc.written;
    return inc.target.empty() && (w.starts_with("epoxy/") || w.starts_with("GL/") || w.starts_with("EGL/") ||
                                  w.starts_with("GLES") || w.starts_with("KHR/") || w == "SDL_opengl.h");
}

// Why from may not include what; "" when it may.
std::string verdict(const std::string &from, const Include &inc) {
    const Place f = place_of(from);
    const Place t = place_of(inc.target);
    if (graphics_header(inc) && f.top != "plugin" && !from.starts_with("kovhost/render/gl/"))
        return "OpenGL, EGL and libepoxy are included only under kovhost/render/gl/";
    if (f.top == "plugin") {
        if (t.top == "include" && t.part == "kov") return "";
        if (t.top == "plugin" && (t.part == f.part || t.part == "world")) return "";
        if (inc.target.empty() && inc.angled && standard_headers().contains(inc.written)) return "";
        return "the plug-in includes only include/kov/, its own files and the standard library";
    }
    if (t.top == "plugin") {
        // White-box tests and benchmarks may read a loaded instance's record; no other plug-in
        // file, and nothing in the host, is ever compiled outside the plug-in.
        if ((f.top == "tests" || f.top == "bench") && inc.target == "plugin/world/world_object.h") return "";
        return "plug-in code is reached only through the loader, never included";
    }
    if (f.top == "kovhost" && !t.top.empty() && t.top != "kovhost" && t.top != "include")
        return "the host includes only kovhost/, include/ and outside libraries, never " + t.top + "/";
    if (f.top == "kovhost" && t.top == "kovhost") {
        int from_rank = layer_rank(f.part), to_rank = layer_rank(t.part);
        if (from_rank < 0 || to_rank < 0)
            return "kovhost/" + f.part + " or kovhost/" + t.part + " is no known layer";
        if (to_rank > from_rank)
            return "kovhost/" + f.part + " may not include the layer above it, kovhost/" + t.part;
    }
    return "";
}

// The include as the compiler would find it: a quoted name next to the file first, then
// under include/ and the source root (the project's include paths).
Include resolve(const fs::path &root, const fs::path &file, bool angled, const std::string &name) {
    Include inc{"", name, angled};
    std::vector<fs::path> places;
    if (!angled) places.push_back(file.parent_path() / name);
    places.push_back(root / "include" / name);
    places.push_back(root / name);
    for (const fs::path &p : places)
        if (fs::is_regular_file(p)) {
            inc.target = fs::relative(fs::weakly_canonical(p), root).string();
            break;
        }
    return inc;
}

struct Scan {
    std::vector<std::string> faults;
    std::map<std::string, int> includes_per_place;  // "kovhost/api", "plugin/world", ...
};

Scan scan_tree(const fs::path &root) {
    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    Scan scan;
    for (const char *top : {"kovhost", "plugin", "tests", "bench", "fuzz", "include"}) {
        if (!fs::is_directory(root / top)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / top)) {
            const fs::path &file = entry.path();
            const std::string ext = file.extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".c"))
                continue;
            const std::string from = fs::relative(file, root).string();
            const Place f = place_of(from);
            std::ifstream in(file);
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                std::smatch m;
                if (!std::regex_search(line, m, include_line)) continue;
                ++scan.includes_per_place[f.top + "/" + f.part];
                Include inc = resolve(root, file, m[1] == "<", m[2]);
                if (std::string why = verdict(from, inc); !why.empty())
                    scan.faults.push_back(from + ":" + std::to_string(number) + ": " + line + "  (" + why +
                                          ")");
            }
        }
    }
    return scan;
}

// The rule itself, on made-up paths: each kind of wrong include is told apart from a right one.
TEST(IncludeDirection, TheRulesTellUpFromDown) {
    struct Case {
        const char *from;
        Include inc;
        bool allowed;
    };
    const Case cases[] = {
        {"kovhost/api/dispatch.cpp", {"kovhost/sched/sched.hpp", "kovhost/sched/sched.hpp"}, true},
        {"kovhost/api/dispatch.cpp", {"kovhost/api/method_cast.hpp", "kovhost/api/method_cast.hpp"}, true},
        {"kovhost/api/dispatch.cpp", {"include/kov/kov.h", "kov/kov.h"}, true},
        {"kovhost/api/dispatch.cpp", {"kovhost/library/matrix.hpp", "kovhost/library/matrix.hpp"}, false},
        {"kovhost/api/object.cpp", {"kovhost/mem/live_bits.hpp", "kovhost/mem/live_bits.hpp"}, true},
        {"kovhost/mem/memory_cap.cpp", {"kovhost/api/object.hpp", "kovhost/api/object.hpp"}, false},
        {"kovhost/mem/line_aligned.cpp", {"kovhost/trace/trace.hpp", "kovhost/trace/trace.hpp"}, true},
        {"kovhost/library/matrix.cpp", {"kovhost/companions/node.hpp", "kovhost/companions/node.hpp"}, false},
        {"kovhost/sched/sched.cpp", {"kovhost/trace/trace.hpp", "kovhost/trace/trace.hpp"}, false},
        {"kovhost/companions/node.cpp",
         {"kovhost/cli/run_command.hpp", "kovhost/cli/run_command.hpp"},
         false},
        {"kovhost/cli/run_command.cpp", {"kovhost/companions/node.hpp", "kovhost/companions/node.hpp"}, true},
        {"kovhost/cli/run_command.cpp", {"", "CLI/CLI.hpp", true}, true},
        {"kovhost/cli/run_command.cpp", {"tests/support/traced.hpp", "tests/support/traced.hpp"}, false},
        {"kovhost/api/loader.cpp", {"bench/floor.hpp", "bench/floor.hpp"}, false},
        {"kovhost/cli/run_command.cpp", {"plugin/world/world_object.h", "world_object.h"}, false},
        {"tests/plugin/world/lifecycle_test.cpp",
         {"plugin/world/symbols.h", "plugin/world/symbols.h"},
         false},
        {"tests/plugin/render/output_test.cpp",
         {"plugin/world/world_object.h", "plugin/world/world_object.h"},
         true},
        {"kovhost/api/classes.cpp", {"plugin/world/world_object.h", "plugin/world/world_object.h"}, false},
        {"tests/plugin/world/lifecycle_test.cpp",
         {"kovhost/cli/run_command.hpp", "kovhost/cli/run_command.hpp"},
         true},
        {"plugin/render/draw.cpp", {"plugin/world/host_calls.h", "../world/host_calls.h"}, true},
        {"plugin/render/draw.cpp", {"include/kov/kov.h", "kov/kov.h"}, true},
        {"plugin/render/draw.cpp", {"", "cstdint", true}, true},
        {"plugin/world/lifecycle.cpp", {"plugin/render/draw.h", "../render/draw.h"}, false},
        {"plugin/render/draw.cpp", {"kovhost/api/classes.hpp", "kovhost/api/classes.hpp"}, false},
        {"plugin/render/draw.cpp", {"", "epoxy/gl.h", true}, false},
        {"kovhost/render/gl/gl_renderer.cpp", {"", "epoxy/gl.h", true}, true},
        {"kovhost/render/gl/gl_context.cpp", {"", "epoxy/egl.h", true}, true},
        {"kovhost/render/raster/triangles.cpp", {"", "epoxy/gl.h", true}, false},
        {"kovhost/display/sdl_screen.cpp", {"", "epoxy/gl.h", true}, false},
        {"kovhost/display/sdl_screen.cpp", {"", "SDL_opengl.h", true}, false},
        {"kovhost/companions/window.cpp", {"", "EGL/egl.h", true}, false},
        {"tests/kovhost/draw_list_test.cpp", {"", "GL/gl.h", true}, false},
        {"kovhost/render/draw_list.cpp", {"kovhost/library/pixels.hpp", "kovhost/library/pixels.hpp"}, true},
        {"kovhost/library/texture.cpp",
         {"kovhost/render/textures.hpp", "kovhost/render/textures.hpp"},
         false},
        {"kovhost/render/renderer.cpp",
         {"kovhost/companions/node.hpp", "kovhost/companions/node.hpp"},
         false},
        {"plugin/render/draw.cpp", {"", "unistd.h", true}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(verdict(c.from, c.inc).empty(), c.allowed) << c.from << " includes " << c.inc.written;
}

TEST(IncludeDirection, NoIncludeInTheTreeGoesTheWrongWay) {
    const Scan scan = scan_tree(fs::canonical(KOV_SOURCE_DIR));
    // A scan that found nothing would pass for the wrong reason.
    for (std::string_view layer : kLayers)
        EXPECT_GT(scan.includes_per_place.count("kovhost/" + std::string(layer)), 0u) << layer;
    for (const char *area : {"plugin/world", "plugin/render", "plugin/routing"})
        EXPECT_GT(scan.includes_per_place.count(area), 0u) << area;
    std::string report;
    for (const std::string &f : scan.faults) report += f + "\n";
    EXPECT_TRUE(scan.faults.empty()) << report;
}

}  // namespace
