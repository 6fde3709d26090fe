// The host's layers as `kovhost run` uses them.
#include "kovhost/cli/host_bridge.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "kov/kov.h"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/modules.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/timing.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/media/media_module.hpp"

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

std::string module_failure(symbol *class_name) {
    const HostModule *m = module_of_box_class(class_name->s_name);
    return m != nullptr ? load_module(*m) : std::string();
}

void patcher_put(symbol *entry) {
    put_patcher_entry(entry);
}

void *new_box(symbol *class_name, std::span<atom> args, std::string_view name) {
    // What the constructor made is what it registered and is still live afterwards.
    std::vector<MadeObject> made;
    void *box = nullptr;
    {
        MadeRecorder recorder;
        box = make_box(class_name->s_name, args, name);
        made = recorder.still_live();
    }
    HostObject *self = find_live(box);
    last_made().clear();
    for (const MadeObject &m : made)
        if (m.object != self) last_made().push_back({m.handle, m.object});
    return box;
}

void free_box(void *box) {
    // A box may have been freed by other code meanwhile (a plug-in freeing itself): nothing to do.
    if (!find_live(box)) return;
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

namespace {
AttrDecl decl_of(const AttrObject *a) {
    return a ? AttrDecl{a->type(), a->count()} : AttrDecl{};
}
}  // namespace

AttrDecl attr_decl(void *obj, symbol *attr) {
    auto *box = dynamic_cast<PluginBox *>(find_live(obj));
    return decl_of(box ? box->cls()->find_attr(attr) : nullptr);
}

bool has_attr(void *obj, symbol *attr) {
    HostObject *o = find_live(obj);
    return o && attr && o->has_attr(attr);
}

AttrDecl class_attr_decl(symbol *class_name, symbol *attr) {
    kov_class *c = find_class(nullptr, class_name->s_name);
    return decl_of(c ? c->find_attr(attr) : nullptr);
}

bool matrix_make(symbol *name, RgbaImage &&image, std::string *error) {
    auto &mine = script_matrices();
    auto it = mine.find(name);
    if (it == mine.end()) {
        if (zel::find_registered(name)) {
            *error = std::string("the name ") + name->s_name + " is already taken by another object";
            return false;
        }
        // The image's pixels become the matrix's cells: no second copy of a large image.
        kov_err adopted = KOV_ERR_GENERIC;
        mine.emplace(name, std::make_unique<zel::Matrix>(name, image.width, image.height,
                                                         std::move(image.pixels), &adopted));
        if (adopted != KOV_ERR_NONE) {
            *error = std::string("cannot make matrix ") + name->s_name;
            return false;
        }
        return true;
    }
    if (it->second->adopt_rgba(image.width, image.height, std::move(image.pixels)) != KOV_ERR_NONE) {
        *error = std::string("cannot make matrix ") + name->s_name;
        return false;
    }
    return true;
}

bool matrix_pixels(symbol *name, MatrixPixels *out, std::string *error) {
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
    *out = {view.data, view.width, view.height, size_t(view.stride)};
    return true;
}

bool matrix_read(symbol *name, RgbaImage *image, std::string *error) {
    // A texture's name (an effect's output, say) saves its pixels as they are now.
    if (zel::Texture *t = zel::find_texture(name)) {
        zel::Surface &surface = t->surface();
        image->pixels = BigBuffer(BigBuffer::Cap::outside);
        std::string why;
        if (!image->allocate(surface.width(), surface.height(), &why)) {
            *error = "no room to copy " + std::string(name->s_name) + ": " + why;
            return false;
        }
        surface.read_into(&image->pixels[0]);
        return true;
    }
    MatrixPixels view;
    if (!matrix_pixels(name, &view, error)) return false;
    // A copy only while it is written, not held: outside the cap, so a matrix can be saved
    // however near the cap the run is.
    image->pixels = BigBuffer(BigBuffer::Cap::outside);
    std::string why;
    if (!image->allocate(view.width, view.height, &why)) {
        *error = "no room to copy " + std::string(name->s_name) + ": " + why;
        return false;
    }
    for (int y = 0; y < view.height; ++y)
        std::copy_n(view.data + size_t(y) * view.stride, size_t(view.width) * 4,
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

void window_key(HostObject *window, atom_long code, atom_long modifiers) {
    companions::Window *w = companions::window_of(window->handle());
    w->press_key(code, modifiers);
    w->release_key(code, modifiers);
}

void window_mouse(HostObject *window, atom_long x, atom_long y, atom_long button, atom_long modifiers) {
    companions::window_of(window->handle())->mouse(x, y, button, modifiers);
}

void window_move(HostObject *window, atom_long x, atom_long y) {
    companions::window_of(window->handle())->move(x, y);
}

void window_wheel(HostObject *window, double steps, atom_long x, atom_long y) {
    companions::Window *w = companions::window_of(window->handle());
    if (x < 0) {
        const companions::Geometry g = w->geometry();
        x = g.width / 2, y = g.height / 2;
    }
    w->wheel(long(x), long(y), steps);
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

uint64_t frames_dropped_by(HostObject *box) {
    const media::MediaModule *media = media::loaded_media_module();
    return media != nullptr ? media->late_frames(box) : 0;
}

bool clock_figures(const std::vector<Made> &made, ClockFigures *out) {
    sched::Clock *clock = nullptr;
    sched::Qelem *qelem = nullptr;
    for (const Made &m : made) {
        if (!m.alive()) continue;
        if (!clock) clock = clock_behind(m.handle);
        if (!qelem) qelem = qelem_behind(m.handle);
    }
    if (!clock) return false;
    sched::QelemStats qs;
    if (qelem) qs = sched::qelem_stats(qelem);
    *out = clock_figures_of(sched::clock_stats(clock), qelem ? &qs : nullptr);
    return true;
}

}  // namespace kov::cli::host
