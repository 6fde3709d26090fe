// The host's layers as `kovhost run` uses them.
#include "kovhost/cli/run_host.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>

#include "kov/kov.h"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/zel/matrix.hpp"
#include "kovhost/zel/registry.hpp"

namespace kov::cli::host {
namespace {

std::vector<Made> &last_made() {
    static std::vector<Made> v;
    return v;
}

// Matrices the script made, by name; freed with the session.
std::map<symbol *, std::unique_ptr<zel::Matrix>> &script_matrices() {
    static std::map<symbol *, std::unique_ptr<zel::Matrix>> m;
    return m;
}

}  // namespace

bool box_class_known(symbol *class_name) {
    return find_class(nullptr, class_name->s_name) != nullptr ||
           find_native_box_class(class_name->s_name) != nullptr;
}

void patcher_put(symbol *entry) {
    put_patcher_entry(entry);
}

void *new_box(symbol *class_name, std::span<atom> args, std::string_view name) {
    // What the constructor made is what is live afterwards and was not before.
    std::vector<HostObject *> before = live_objects();
    std::unordered_set<HostObject *> old(before.begin(), before.end());
    void *box = make_box(class_name->s_name, args, name);
    HostObject *self = find_live(box);
    last_made().clear();
    for (HostObject *o : live_objects())
        if (!old.count(o) && o != self) last_made().push_back({o->handle(), o});
    return box;
}

void free_box(void *box) {
    destroy_object(box, "free");
}

HostObject *Made::alive() const {
    return find_live(handle) == object ? object : nullptr;
}

std::vector<Made> made_by_last_box() {
    return last_made();
}

bool attr_is_float32(void *obj, symbol *attr) {
    auto *box = dynamic_cast<PluginBox *>(find_live(obj));
    if (!box) return false;
    AttrObject *a = box->cls()->find_attr(attr);
    return a && a->type() == _zel_sym_float32;
}

bool matrix_make(symbol *name, const RgbaImage &image, std::string *error) {
    auto &mine = script_matrices();
    auto it = mine.find(name);
    if (it == mine.end()) {
        if (zel::find_registered(name)) {
            *error = std::string("the name ") + name->s_name + " is already taken by another object";
            return false;
        }
        it = mine.emplace(name, std::make_unique<zel::Matrix>(name)).first;
    }
    zel::Matrix &m = *it->second;
    if (m.set_rgba(image.width, image.height) != KOV_ERR_NONE) {
        *error = std::string("cannot make matrix ") + name->s_name;
        return false;
    }
    zel::PixelView view = m.rgba();
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&image.pixels[size_t(y) * size_t(image.width) * 4], size_t(image.width) * 4,
                    view.at(0, y));
    return true;
}

bool matrix_read(symbol *name, RgbaImage *image, std::string *error) {
    zel::Matrix *m = zel::find_matrix(name);
    if (!m) {
        *error = std::string("no matrix named ") + name->s_name;
        return false;
    }
    if (!m->is_rgba()) {
        *error = std::string(name->s_name) + " is not a 4-plane char matrix";
        return false;
    }
    zel::PixelView view = m->rgba();
    if (view.empty()) {
        *error = std::string(name->s_name) + " is empty";
        return false;
    }
    image->width = view.width;
    image->height = view.height;
    image->pixels.resize(size_t(view.width) * size_t(view.height) * 4);
    for (int y = 0; y < view.height; ++y)
        std::copy_n(view.at(0, y), size_t(view.width) * 4,
                    &image->pixels[size_t(y) * size_t(view.width) * 4]);
    return true;
}

void release_matrices() {
    script_matrices().clear();
}

}  // namespace kov::cli::host

namespace kov::cli::host {

bool is_window(HostObject *o) {
    return companions::window_of(o->handle()) != nullptr;
}

void window_key(HostObject *window, atom_long code) {
    companions::window_of(window->handle())->press_key(code);
}

void window_mouse(HostObject *window, atom_long x, atom_long y, atom_long button) {
    companions::window_of(window->handle())->mouse(x, y, button);
}

void window_move(HostObject *window, atom_long x, atom_long y) {
    companions::window_of(window->handle())->move(x, y);
}

bool is_scene_node(HostObject *o) {
    return companions::node_of(o->handle()) != nullptr;
}

void node_finalpass(HostObject *node, symbol *texture) {
    companions::node_of(node->handle())->set_final_pass(texture);
}

bool load_plugin(const std::string &path, std::string *error) {
    PluginLoad load = kov::load_plugin(path);
    if (!load.ok) *error = load.error;
    return load.ok;
}

void set_outlet_sink(OutletSink sink) {
    static int probe = -1;
    if (probe >= 0) remove_outlet_probe(probe);
    probe = -1;
    if (!sink) return;
    probe = add_outlet_probe(
        [sink = std::move(sink)](HostObject &box, int outlet, symbol *selector, std::span<const atom> args) {
            sink(&box, outlet, selector, args);
        });
}

void set_class_finder(std::function<bool(symbol *class_name)> finder) {
    if (!finder) {
        set_class_resolver(nullptr);
        return;
    }
    set_class_resolver([finder = std::move(finder)](std::string_view name) {
        return finder(gensym(std::string(name).c_str()));
    });
}

namespace {

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double> &sorted, double p) {
    if (sorted.empty()) return 0;
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

bool clock_figures(const std::vector<Made> &made, ClockFigures *out) {
    sched::Clock *clock = nullptr;
    sched::Qelem *qelem = nullptr;
    for (const Made &m : made) {
        if (!m.alive()) continue;
        if (!clock) clock = clock_behind(m.handle);
        if (!qelem) qelem = qelem_behind(m.handle);
    }
    if (!clock) return false;
    sched::ClockStats cs = sched::clock_stats(clock);
    if (qelem) {
        sched::QelemStats qs = sched::qelem_stats(qelem);
        out->frames = qs.runs;
        out->dropped = qs.coalesced;
    } else {
        out->frames = cs.fired;
    }
    // The rate is measured from when the clock really fired (its deadline plus how late it
    // was), over the firings kept, and scaled by the share of firings that drew a frame.
    const std::vector<double> &d = cs.deadline_ms;
    const std::vector<double> &l = cs.lateness_ms;
    if (d.size() >= 2 && cs.fired > 0) {
        double span_ms = (d.back() + l.back()) - (d.front() + l.front());
        if (span_ms > 0)
            out->rate_fps = double(d.size() - 1) * 1000.0 / span_ms * double(out->frames) / double(cs.fired);
    }
    std::vector<double> late = cs.lateness_ms;
    std::sort(late.begin(), late.end());
    out->lateness_p50_ms = percentile(late, 50);
    out->lateness_p99_ms = percentile(late, 99);
    out->lateness_max_ms = cs.lateness_max_ms;
    return true;
}

}  // namespace kov::cli::host
