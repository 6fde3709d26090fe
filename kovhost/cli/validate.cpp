// `kovhost validate`: registration sanity (one export, well-formed tables), create/free cycles with clocks
// running, every method and attribute with seeded random arguments, attribute round trips and in-place reads,
// sets from a foreign thread while frames run in real time, and the allocation countdown over creation, all
// under the maximal checking level. A check fails on any violation report, on what a free leaves behind
// (objects, listeners, queued work) and on a getter writing past the array it was given.
#include "kovhost/cli/validate.hpp"

#include <elf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/cli/plugin_path.hpp"
#include "kovhost/cli/validate_check.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/mem/allocation_failure.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::cli {
namespace {

using Rng = std::mt19937_64;

// What must be back where it was after a box is freed.
struct Baseline {
    std::vector<HostObject *> live = live_objects();
    size_t objects = live.size();
    size_t attached = zel::attachment_count();
};

void take_violations_into(Result &r) {
    for (const std::string &v : sched::take_violations()) {
        r.rules.insert(rule_of(v));
        if (r.details.size() < 4) r.details.push_back(v);
    }
}

// Whatever a freed box left: live objects, listeners, queued work.
void check_left_behind(Result &r, const Baseline &b, const std::string &when) {
    sched::run_idle();
    std::vector<HostObject *> live = live_objects();
    // What the host already named at the free is not counted twice under another rule.
    const bool named = r.rules.contains("leak-at-free") || r.rules.contains("clock-armed-at-free");
    if (live.size() > b.objects && !named) {
        std::set<HostObject *> before(b.live.begin(), b.live.end());
        std::string names;
        for (HostObject *o : live)
            if (!before.contains(o) && names.size() < 80) names += " " + o->trace_name();
        r.rules.insert("leak-at-free");
        r.details.push_back(when + ": " + std::to_string(live.size() - b.objects) +
                            " objects still live after the free:" + names);
    }
    if (zel::attachment_count() > b.attached) {
        r.rules.insert("listens-after-free");
        r.details.push_back(when + ": a listener is still attached after the free");
    }
    if (sched::pending_count() != 0) {
        r.rules.insert("leak-at-free");
        r.details.push_back(when + ": work still queued or a clock armed after the free");
    }
}

void *make(const kov_class &c, std::span<atom> args = {}) {
    return make_box(c.name, args, "v");
}

void free_box(void *box) {
    if (box && find_live(box)) object_free(box);
}

bool has_attr(const kov_class &c, const char *name) {
    return c.find_attr(gensym(name)) != nullptr;
}

// Random arguments: wrong types, empty lists, NaN and infinities, extreme numbers, odd
// symbols, and now and then a huge count.
class Arguments {
  public:
    Arguments(Rng &rng, const kov_class &c) : rng_(rng) {
        for (const char *s : {"", "foo", "@", "@enable", "bang", "none", "get", "getsize", "size", "nothing"})
            words_.push_back(gensym(s));
        for (const AttrObject *a : c.attrs) words_.push_back(a->name());
        for (const MethodEntry &m : c.methods) words_.push_back(m.selector);
        words_.push_back(gensym(std::string(300, 'x').c_str()));
    }

    atom one() {
        atom a{};
        switch (pick(6)) {
            case 0: {
                static constexpr atom_long longs[] = {0,
                                                      1,
                                                      -1,
                                                      2,
                                                      60,
                                                      1000,
                                                      std::numeric_limits<int32_t>::max(),
                                                      std::numeric_limits<atom_long>::min(),
                                                      std::numeric_limits<atom_long>::max()};
                atom_setlong(&a, longs[pick(std::size(longs))]);
                break;
            }
            case 1: {
                static const double floats[] = {0.0,
                                                -0.0,
                                                0.5,
                                                -1.5,
                                                1e30,
                                                -1e300,
                                                std::nan(""),
                                                std::numeric_limits<double>::infinity(),
                                                -std::numeric_limits<double>::infinity()};
                atom_setfloat(&a, floats[pick(std::size(floats))]);
                break;
            }
            case 2:
                atom_setlong(&a, static_cast<atom_long>(rng_() % 2000) - 1000);
                break;
            default:
                atom_setsym(&a, words_[pick(words_.size())]);
        }
        return a;
    }

    std::vector<atom> list() {
        size_t n = pick(100) < 2 ? 256 + pick(32000) : pick(6);
        std::vector<atom> v(n);
        for (atom &a : v) a = one();
        return v;
    }

    size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }

  private:
    Rng &rng_;
    std::vector<symbol *> words_;
};

std::vector<atom> read_attr(void *box, symbol *name) {
    int32_t ac = 0;
    atom *av = nullptr;
    std::vector<atom> out;
    if (object_attr_getvalueof(box, name, &ac, &av) == KOV_ERR_NONE && av)
        out.assign(av, av + std::max(ac, 0));
    if (av) zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
    return out;
}

std::string text(std::span<const atom> v) {
    std::string s;
    for (const atom &a : v) {
        if (!s.empty()) s += ' ';
        s += format_atom(a);
    }
    return s;
}

// The symbols a 64-bit ELF shared library defines for others to use, from its .dynsym; empty
// when the file can't be read as one.
std::vector<std::string> defined_exports(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    auto fits = [&](size_t offset, size_t size) {
        return offset <= bytes.size() && size <= bytes.size() - offset;
    };
    if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
        !fits(eh.e_shoff, size_t(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return names;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), bytes.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size() || !fits(sh.sh_offset, sh.sh_size))
            continue;
        const Elf64_Shdr &strtab = sections[sh.sh_link];
        if (!fits(strtab.sh_offset, strtab.sh_size)) continue;
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + sh.sh_offset + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                sym.st_name >= strtab.sh_size)
                continue;
            const char *name = bytes.data() + strtab.sh_offset + sym.st_name;
            names.emplace_back(name, strnlen(name, strtab.sh_size - sym.st_name));
        }
    }
    return names;
}

Result check_registration(const kov_class &c, const std::string &file) {
    Result r("registration");
    if (!file.empty()) {
        std::vector<std::string> exports = defined_exports(file);
        if (exports != std::vector<std::string>{"ext_main"}) {
            std::string list;
            for (const std::string &e : exports) list += " " + e;
            r.rules.insert("registration");
            r.details.push_back(file + " exports" + (list.empty() ? " nothing" : list) +
                                ", not ext_main alone");
        }
    }
    std::set<const symbol *> seen;
    for (const MethodEntry &m : c.methods)
        if (!seen.insert(m.selector).second) {
            r.rules.insert("registration");
            r.details.push_back(std::string("method ") + m.selector->s_name + " registered twice");
        }
    std::set<const symbol *> names;
    static const std::set<std::string_view> types = {"long", "float32", "float64", "symbol", "atom", "char"};
    for (const AttrObject *a : c.attrs) {
        if (!names.insert(a->name()).second) {
            r.rules.insert("registration");
            r.details.push_back(std::string("attribute ") + a->name()->s_name + " registered twice");
        }
        if (!a->type() || !types.contains(a->type()->s_name) || a->count() < 1) {
            r.rules.insert("registration");
            r.details.push_back(std::string("attribute ") + a->name()->s_name +
                                " has no usable type or count");
        }
    }
    if (!c.ctor) {
        r.rules.insert("registration");
        r.details.push_back("the class has no constructor");
    }
    r.done = std::to_string(c.methods.size()) + " methods, " + std::to_string(c.attrs.size()) +
             " attributes" + (file.empty() ? "" : ", the file's exports");
    take_violations_into(r);
    return r;
}

// Each cycle makes a box, starts what it runs by itself (enable, a frame, the window shown
// by the patcher's device), lets some time pass or none, and frees it.
Result check_create_free(const kov_class &c, int level, Rng &rng) {
    Result r("create-free");
    Baseline b;
    for (int cycle = 0; cycle < 5 * level; ++cycle) {
        void *box = make(c);
        if (!box) {
            r.rules.insert("create-free");
            r.details.push_back("the box could not be made");
            break;
        }
        if (has_attr(c, "enable")) object_attr_setlong(box, gensym("enable"), 1);
        if (c.find_method(gensym("bang"))) typedmess(box, gensym("bang"), 0, nullptr);
        if (rng() % 3 != 0) sched::run_for(static_cast<double>(rng() % 100));
        free_box(box);
        take_violations_into(r);
        check_left_behind(r, b, "cycle " + std::to_string(cycle + 1));
        if (!r.pass()) break;
        r.done = std::to_string(cycle + 1) + " cycles";
    }
    return r;
}

Result check_messages(const kov_class &c, int level, Rng &rng) {
    Result r("messages");
    Baseline b;
    void *box = make(c);
    Arguments args(rng, c);
    long sent = 0;
    for (const MethodEntry &m : c.methods) {
        if (m.kind == MethodKind::priv) continue;
        for (int i = 0; i < 10 * level && box; ++i, ++sent) {
            std::vector<atom> v = args.list();
            typedmess(box, m.selector, static_cast<short>(std::min<size_t>(v.size(), 32767)), v.data());
            if (args.pick(4) == 0) sched::run_for(static_cast<double>(args.pick(40)));
            sched::run_idle();
            if (!find_live(box)) box = nullptr;  // it freed itself: what it did is reported
        }
        take_violations_into(r);
    }
    free_box(box);
    take_violations_into(r);
    check_left_behind(r, b, "after the messages");
    r.done = std::to_string(sent) + " messages";
    return r;
}

// Round trips (what is read, set back, reads the same), reads into a supplied array that
// must not be written past, and random sets.
Result check_attributes(const kov_class &c, int level, Rng &rng) {
    Result r("attributes");
    Baseline b;
    void *box = make(c);
    Arguments args(rng, c);
    for (const AttrObject *a : c.attrs) {
        if (!box) break;
        symbol *name = a->name();
        std::vector<atom> first = read_attr(box, name);
        object_attr_setvalueof(box, name, static_cast<int32_t>(first.size()), first.data());
        sched::run_idle();
        std::vector<atom> again = read_attr(box, name);
        if (text(first) != text(again)) {
            r.rules.insert("round-trip");
            r.details.push_back(std::string(name->s_name) + " read " + text(first) + ", set back, read " +
                                text(again));
        }

        // The host guards the array at this level: a getter writing past it is a violation.
        const int32_t given = static_cast<int32_t>(std::max<long>(a->count(), 1));
        std::vector<atom> buffer(static_cast<size_t>(given));
        int32_t ac = given;
        atom *av = buffer.data();
        object_attr_getvalueof(box, name, &ac, &av);
        if (av != buffer.data() && av) {  // it had to fill in place
            zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
            r.rules.insert("getter-overrun");
            r.details.push_back(std::string(name->s_name) +
                                ": the getter answered with an array of its own "
                                "instead of filling the " +
                                std::to_string(given) + " atoms it was given");
        }

        for (int i = 0; i < 2 * level && box; ++i) {
            std::vector<atom> v = args.list();
            object_attr_setvalueof(box, name, static_cast<int32_t>(v.size()), v.data());
            sched::run_idle();
            if (!find_live(box)) box = nullptr;
            if (box) read_attr(box, name);
        }
        take_violations_into(r);
    }
    free_box(box);
    take_violations_into(r);
    check_left_behind(r, b, "after the attributes");
    r.done = std::to_string(c.attrs.size()) + " attributes";
    return r;
}

// Frames in real time while another thread toggles enable and sets the attributes that take
// their sets on low.
Result check_foreign_thread(const kov_class &c, int level, Rng &rng) {
    Result r("foreign-thread");
    std::vector<symbol *> queued;
    for (const AttrObject *a : c.attrs)
        if ((a->flags() & KOV_ATTR_SET_USURP_LOW) && a->type() &&
            std::string_view(a->type()->s_name) == "long")
            queued.push_back(a->name());
    Baseline b;
    sched::set_mode(sched::Mode::real_time);
    void *box = make(c);
    if (box && !queued.empty()) {
        std::atomic<bool> stop{false};
        const std::uint64_t thread_seed = rng();
        std::atomic<long> sets{0};
        std::thread foreign([&] {
            Rng local(thread_seed);
            symbol *enable = gensym("enable");
            for (long i = 0; !stop.load(); ++i, ++sets) {
                bool toggle = std::find(queued.begin(), queued.end(), enable) != queued.end() && i % 2 == 0;
                object_attr_setlong(box, toggle ? enable : queued[local() % queued.size()],
                                    toggle ? (i / 2) % 2 : static_cast<atom_long>(local() % 4));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        if (has_attr(c, "enable")) object_attr_setlong(box, gensym("enable"), 1);
        sched::run_for(100.0 * level);
        stop.store(true);
        foreign.join();
        if (has_attr(c, "enable")) object_attr_setlong(box, gensym("enable"), 0);
        sched::run_idle();
        r.done = std::to_string(sets.load()) + " sets from another thread";
    } else if (box) {
        // A pass must not read as if something ran: say why nothing did.
        r.done = "nothing to set: no long attribute takes its sets on low";
    }
    free_box(box);
    sched::run_idle();
    sched::set_mode(sched::Mode::virtual_time);
    take_violations_into(r);
    check_left_behind(r, b, "after the real-time run");
    return r;
}

// The countdown walked over every host allocation the box makes while it is made.
Result check_allocation(const kov_class &c) {
    Result r("allocation");
    Baseline b;
    const long before = allocations_made();
    void *whole = make(c);
    const long n = allocations_made() - before;
    free_box(whole);
    take_violations_into(r);
    check_left_behind(r, b, "a whole box");
    for (long k = 1; k <= n && r.pass(); ++k) {
        fail_allocation_after(k);
        void *box = make(c);
        fail_allocation_after(0);
        free_box(box);
        take_violations_into(r);
        check_left_behind(r, b, "allocation " + std::to_string(k) + " of " + std::to_string(n) + " failed");
    }
    r.done = std::to_string(n) + " allocations";
    return r;
}

std::vector<kov_class *> classes_of(const ValidateOptions &o, std::string *error, std::string &file) {
    file = o.target;
    const bool is_file = o.target.find('/') != std::string::npos || o.target.ends_with(".so");
    if (!is_file) {
        file.clear();
        if (kov_class *c = find_class(nullptr, o.target)) return {c};
        const std::vector<std::string> dirs = plugin_search_dirs(o.plugin_path);
        file = find_plugin_file(dirs, o.target);
        if (file.empty()) {
            *error = "no plug-in for the class " + o.target + " " + looked_in(dirs);
            return {};
        }
    }
    PluginLoad load = load_plugin(file);
    if (!load.ok) {
        *error = load.error;
        return {};
    }
    if (is_file) {
        if (load.classes.empty()) *error = file + " registered no class";
        return load.classes;
    }
    if (kov_class *c = find_class(nullptr, o.target)) return {c};
    *error = file + " does not register the class " + o.target;
    return {};
}

}  // namespace

std::string rule_of(const std::string &v) {
    for (const char *prefix :
         {"wrong allocator", "double free", "use after free", "listens after free", "getter count",
          "getter overrun", "free under its own call", "leak at free", "clock armed at free"})
        if (v.starts_with(prefix)) {
            std::string rule = prefix;
            std::replace(rule.begin(), rule.end(), ' ', '-');
            return rule;
        }
    if (v.find(" called from clock") == std::string::npos) return "context";
    const std::string call = v.substr(0, v.find(' '));
    if (v.find(" on ") < v.find(" called from")) return "clock-companion";
    static const std::set<std::string, std::less<>> allocations = {
        "zel_getbytes", "zel_freebytes",      "sysmem_freeptr", "atomarray_new", "freeobject",
        "object_free",  "clock_new",          "qelem_new",      "qelem_free",    "outlet_new",
        "bangout",      "zel_object_new_imp", "zel_object_free"};
    if (allocations.contains(call)) return "clock-allocation";
    if (call.starts_with("outlet_") || call == "kov_zel_obex_dumpout") return "clock-outlet";
    if (call.find("method") != std::string::npos || call == "typedmess") return "clock-companion";
    return "context";
}

int validate_command(const ValidateOptions &o) {
    std::uint64_t seed = o.seed != 0 ? o.seed : std::random_device{}() | 1;
    if (std::string why = companions::use_renderer(companions::RendererKind::raster); !why.empty()) {
        std::fprintf(stderr, "kovhost: cannot start the raster renderer: %s\n", why.c_str());
        return 1;
    }
    std::string error;
    std::string file;
    std::vector<kov_class *> classes = classes_of(o, &error, file);
    if (classes.empty()) {
        std::fprintf(stderr, "kovhost: %s\n", error.c_str());
        return 1;
    }
    // What the plug-in's boxes print is theirs to say; the checks report what matters.
    set_console_echo(false);
    sched::set_check_level(sched::Level::maximal);
    put_patcher_entry(gensym("##plugdevice##"));

    nlohmann::json out = nlohmann::json::array();
    bool all_pass = true;
    for (kov_class *c : classes) {
        sched::take_violations();
        std::vector<Result> results;
        // What a check needing an instance is told when there can be none: create-free could
        // not make one, or crashed.
        std::string no_instance;
        auto run = [&](int index, const char *name, bool needs_instance,
                       const std::function<Result(Rng &)> &check) {
            const auto start = std::chrono::steady_clock::now();
            Result res(name);
            if (needs_instance && !no_instance.empty()) {
                res.skipped = no_instance;
            } else {
                res = isolated(name, [&] {
                    Rng rng(seed + static_cast<std::uint64_t>(index));
                    return check(rng);
                });
            }
            res.seed = seed;
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!o.json) {
                std::string line = (res.pass() ? "pass " : "fail ") + res.check;
                if (res.pass() && !res.done.empty()) line += ": " + res.done;
                if (!res.skipped.empty()) {
                    line = "skip " + res.check + ": " + res.skipped;
                } else if (!res.pass()) {
                    std::string rules;
                    for (const std::string &rule : res.rules) rules += (rules.empty() ? "" : ",") + rule;
                    line += " [" + rules + "]: " + (res.details.empty() ? "" : res.details.front()) +
                            " (seed " + std::to_string(seed) + ")";
                }
                std::printf("%s %s (%.0f ms)\n", c->name.c_str(), line.c_str(), ms);
                std::fflush(stdout);
            }
            results.push_back(std::move(res));
        };
        run(0, "registration", false, [&](Rng &) { return check_registration(*c, file); });
        run(1, "create-free", false, [&](Rng &rng) { return check_create_free(*c, o.level, rng); });
        const Result &made = results.back();
        if (made.rules.contains("crash"))
            no_instance = "create-free crashed";
        else if (made.rules.contains("create-free"))
            no_instance = "create-free could not make a box";
        run(2, "messages", true, [&](Rng &rng) { return check_messages(*c, o.level, rng); });
        run(3, "attributes", true, [&](Rng &rng) { return check_attributes(*c, o.level, rng); });
        run(4, "foreign-thread", true, [&](Rng &rng) { return check_foreign_thread(*c, o.level, rng); });
        run(5, "allocation", true, [&](Rng &) { return check_allocation(*c); });

        nlohmann::json checks = nlohmann::json::array();
        for (const Result &res : results) {
            all_pass = all_pass && res.pass();
            checks.push_back(to_json(res));
        }
        out.push_back({{"class", c->name}, {"level", o.level}, {"seed", seed}, {"checks", checks}});
    }
    if (o.json)
        std::printf("%s\n", (out.size() == 1 ? out[0] : out)
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
    sched::set_check_level(sched::Level::minimal);
    return all_pass ? 0 : 1;
}

}  // namespace kov::cli
