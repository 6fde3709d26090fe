// The benchmarks' host.
#include "bench/host_session.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::bench {

namespace {
std::vector<atom> atoms_of(const std::string &text) {
    std::vector<atom> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        atom a;
        char *end = nullptr;
        long long v = std::strtoll(word.c_str(), &end, 10);
        if (end != word.c_str() && *end == '\0')
            atom_setlong(&a, v);
        else
            atom_setsym(&a, gensym(word.c_str()));
        out.push_back(a);
    }
    return out;
}
}  // namespace

void start_host() {
    static bool loaded = false;
    sched::reset();
    set_console_echo(false);
    trace::set_enabled(false);
    if (!loaded) {
        PluginLoad r = load_plugin(KOV_PLUGIN_DIR "/zel.world.so");
        if (!r.ok) {
            std::fprintf(stderr, "can't load the plug-in: %s\n", r.error.c_str());
            std::exit(1);
        }
        loaded = true;
    }
}

void idle() {
    sched::run_idle();
    take_console_lines();
}

void *make_world(const std::string &args) {
    std::vector<atom> a = atoms_of(args);
    void *w = make_box("zel.world", a);
    if (w == nullptr) {
        std::fprintf(stderr, "can't make zel.world %s\n", args.c_str());
        std::exit(1);
    }
    idle();
    return w;
}

void free_world(void *world) {
    object_free(world);
    idle();
}

void send_and_idle(void *box, symbol *selector) {
    typedmess(box, selector, 0, nullptr);
    sched::run_idle();
}

Worlds::Worlds(long n, const std::string &args) {
    worlds_.reserve(size_t(n));
    for (long i = 0; i < n; ++i) worlds_.push_back(make_world(args));
}

Worlds::~Worlds() {
    for (auto it = worlds_.rbegin(); it != worlds_.rend(); ++it) object_free(*it);
    idle();
}

void fill_gradient(zel::Matrix &m, int width, int height) {
    m.set_rgba(width, height);
    zel::PixelView v = m.rgba();
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            uint8_t *p = v.at(x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 128, p[3] = 255;
        }
}

void show_matrix(void *world, const zel::Matrix &m) {
    atom name;
    atom_setsym(&name, m.name());
    typedmess(world, gensym("zel_matrix"), 1, &name);
    idle();
}

}  // namespace kov::bench
