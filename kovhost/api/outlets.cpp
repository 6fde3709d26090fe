// Outlets, their connections and probes; the dump-out; the extension store and the patcher
// look-up; and re-making an outlet in place.
#include "kovhost/api/outlets.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov {
namespace {

struct Probes {
    std::mutex mutex;
    std::map<int, OutletProbe> probes;
    int next = 1;
    // What a send calls, remade whenever probes change: a send takes this pointer instead of
    // copying every probe, so a message leaving an outlet allocates nothing for them.
    std::shared_ptr<const std::vector<OutletProbe>> snapshot = std::make_shared<std::vector<OutletProbe>>();
    void changed();
};
// Whether any probe is set, read without the mutex by every send. Constant-initialised, so
// reading it needs no guard.
std::atomic<bool> any_probe{false};
void Probes::changed() {
    auto fresh = std::make_shared<std::vector<OutletProbe>>();
    for (auto &[id, p] : probes) fresh->push_back(p);
    snapshot = std::move(fresh);
    any_probe.store(!probes.empty(), std::memory_order_release);
}
Probes &probes() {
    static Probes p;
    return p;
}

Outlet *make_outlet(HostObject &owner, const char *type) {
    auto &list = owner.state().outlets;
    // A new outlet stands leftmost.
    return list.insert(list.begin(), std::make_unique<Outlet>(owner, type ? gensym(type) : nullptr))->get();
}

}  // namespace

Outlet *as_outlet(void *o, const char *caller) {
    HostObject *h = from_handle(o, caller);
    if (!h) return nullptr;
    Outlet *out = h->as_outlet();
    if (!out) console(h, std::string(caller) + ": not an outlet");
    return out;
}

ObjectState::ObjectState() = default;
ObjectState::~ObjectState() {
    if (library_object) std::erase(library_object->state().joined_boxes, this);
    for (ObjectState *box : joined_boxes) box->library_object = nullptr;
}

namespace {
// target handle -> the outlets with a connection into it, so that freeing the target visits
// only those. Connections are made and freed on main.
std::unordered_map<const void *, std::vector<Outlet *>> &incoming() {
    static std::unordered_map<const void *, std::vector<Outlet *>> map;
    return map;
}
void note_incoming(Outlet *from, const void *to) {
    auto &list = incoming()[to];
    if (std::find(list.begin(), list.end(), from) == list.end()) list.push_back(from);
}
void drop_incoming(Outlet *from, const void *to) {
    auto it = incoming().find(to);
    if (it == incoming().end()) return;
    std::erase(it->second, from);
    if (it->second.empty()) incoming().erase(it);
}
}  // namespace

Outlet::Outlet(HostObject &owner, symbol *type) : NativeObject("outlet"), owner_(&owner), type_(type) {
    set_host_owned(*this);
}

Outlet::~Outlet() {
    for (const Connection &c : connections) drop_incoming(this, c.target);
}

void Outlet::take_connections_of(const Outlet &other) {
    connections = other.connections;
    for (const Connection &c : connections) note_incoming(this, c.target);
}

int Outlet::index() const {
    auto &list = owner_->state().outlets;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto &o) { return o.get() == this; });
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

Outlet *add_outlet(HostObject &owner, symbol *type) {
    auto &list = owner.state().outlets;
    return list.insert(list.begin(), std::make_unique<Outlet>(owner, type))->get();
}

std::vector<Outlet *> outlets_of(HostObject &o) {
    std::vector<Outlet *> out;
    for (const auto &outlet : o.state().outlets) out.push_back(outlet.get());
    return out;
}

int add_outlet_probe(OutletProbe probe) {
    std::lock_guard lock(probes().mutex);
    int id = probes().next++;
    probes().probes[id] = std::move(probe);
    probes().changed();
    return id;
}

void remove_outlet_probe(int id) {
    std::lock_guard lock(probes().mutex);
    probes().probes.erase(id);
    probes().changed();
}

void clear_outlet_probes() {
    std::lock_guard lock(probes().mutex);
    probes().probes.clear();
    probes().changed();
}

bool connect(void *from, int outlet, void *to, int inlet) {
    HostObject *f = from_handle(from, "connect");
    if (!f || !from_handle(to, "connect")) return false;
    auto &list = f->state().outlets;
    if (outlet < 0 || outlet >= static_cast<int>(list.size())) {
        console(f, "connect: no outlet " + std::to_string(outlet));
        return false;
    }
    Outlet *out = list[static_cast<size_t>(outlet)].get();
    out->connections.push_back({to, inlet});
    note_incoming(out, to);
    return true;
}

void disconnect(void *from, int outlet, void *to, int inlet) {
    HostObject *f = find_live(from);
    if (!f) return;
    auto &list = f->state().outlets;
    if (outlet < 0 || outlet >= static_cast<int>(list.size())) return;
    Outlet *out = list[static_cast<size_t>(outlet)].get();
    auto &c = out->connections;
    std::erase_if(c, [&](const Outlet::Connection &k) { return k.target == to && k.inlet == inlet; });
    if (std::none_of(c.begin(), c.end(), [&](const Outlet::Connection &k) { return k.target == to; }))
        drop_incoming(out, to);
}

void forget_connections_to(const void *handle) {
    auto it = incoming().find(handle);
    if (it == incoming().end()) return;
    std::vector<Outlet *> from = std::move(it->second);
    incoming().erase(it);
    for (Outlet *out : from)
        std::erase_if(out->connections, [&](const Outlet::Connection &k) { return k.target == handle; });
}

namespace {
// Whether a message leaving o would be seen by anyone: a connection, a probe or the trace.
bool outlet_reaches_anything(const Outlet &o) {
    return !o.connections.empty() || any_probe.load(std::memory_order_acquire) || trace::enabled();
}
}  // namespace

namespace {
// Deliveries under way on this thread, outermost first: a message goes down every cord at once,
// depth first, so a loop of cords would recurse until the stack ran out. Past kMaxCordDepth
// nested deliveries the loop is named once and the whole chain it grew from is dropped.
struct Delivery {
    const Outlet *from;  // its owner and position are read only to name a loop
};
// Plain data, so reaching it costs no initialisation check; initial-exec, since libkov is loaded
// with the program, so a send reaches it without a call.
struct CordStack {
    Delivery stack[kMaxCordDepth + 1];
    size_t depth;
    bool dropping;
    // Below this address a further delivery could run out of stack before the depth is reached
    // (large frames in a plug-in's handler, a sanitizer build, a small thread stack); 0 until
    // this thread's first delivery finds it.
    std::uintptr_t stack_floor;
};
[[gnu::tls_model("initial-exec")]] thread_local CordStack cords_here;

// The lowest address of this thread's stack, plus room for one more handler and a console line.
std::uintptr_t find_stack_floor() {
    void *low = nullptr;
    size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
    }
    if (low == nullptr) return 1;  // unknown: the depth alone guards it
    return reinterpret_cast<std::uintptr_t>(low) + std::min<size_t>(256 * 1024, size / 4);
}

bool near_stack_end(CordStack &cs) {
    if (cs.stack_floor == 0) cs.stack_floor = find_stack_floor();
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < cs.stack_floor;
}

std::string loop_description(const CordStack &cs) {
    // The loop is the stretch of the stack between the innermost outlet and its previous use.
    const Delivery &last = cs.stack[cs.depth - 1];
    size_t start = 0;
    for (size_t i = cs.depth - 1; i-- > 0;)
        if (cs.stack[i].from == last.from) {
            start = i;
            break;
        }
    std::string path;
    for (size_t i = start; i < cs.depth; ++i) {
        if (!path.empty()) path += " -> ";
        path += cs.stack[i].from->owner().trace_name() + "." + std::to_string(cs.stack[i].from->index());
    }
    return path;
}

// One receiver's copy of the message: a receiver may write to the atoms it is given, and the
// next one down the fan-out must see them as they left the outlet.
// The delivery under way on this thread, innermost: whom to and at which inlet.
thread_local const Outlet::Connection *arriving = nullptr;

void deliver(const Outlet::Connection &c, symbol *selector, std::span<const atom> args) {
    struct Restore {
        const Outlet::Connection *before;
        ~Restore() { arriving = before; }
    } restore{std::exchange(arriving, &c)};
    constexpr size_t kOnStack = 16;
    atom small[kOnStack];
    std::vector<atom> large;
    atom *copy = small;
    if (args.size() > kOnStack) {
        large.assign(args.begin(), args.end());
        copy = large.data();
    } else {
        std::copy(args.begin(), args.end(), small);
    }
    typedmess(c.target, selector, static_cast<short>(args.size()), args.empty() ? nullptr : copy);
}
}  // namespace

int arriving_inlet(const void *target) {
    return arriving != nullptr && arriving->target == target ? arriving->inlet : 0;
}

void outlet_send(Outlet &o, symbol *selector, std::span<const atom> args) {
    // Nothing watching, tracing or connected (a world's bang in most patches): nothing to do.
    if (!outlet_reaches_anything(o)) return;
    CordStack &cs = cords_here;
    if (cs.dropping) return;
    const bool traced = trace::enabled(), watched = any_probe.load(std::memory_order_acquire);
    // Its position is looked up only for whoever prints it.
    const int index = traced || watched ? o.index() : -1;
    if (traced) trace::outlet(&o.owner(), index, selector, args);
    // The probes' lock is taken only when there are probes: a cord's delivery pays nothing for them.
    if (watched) {
        std::shared_ptr<const std::vector<OutletProbe>> watchers;
        {
            std::lock_guard lock(probes().mutex);
            watchers = probes().snapshot;
        }
        // A probe may free the sending box (a test's hook freeing what it watches): nothing of
        // its outlet is read after that.
        const void *self = o.handle();
        for (auto &w : *watchers) w(o.owner(), index, selector, args);
        if (find_live(self) != &o) return;
    }
    if (o.connections.empty()) return;
    HostObject *owner = &o.owner();
    if (cs.depth == kMaxCordDepth || (cs.depth > 0 && near_stack_end(cs))) {
        const bool at_depth = cs.depth == kMaxCordDepth;
        cs.stack[cs.depth++] = {&o};
        console(owner, "a loop of cords (" + loop_description(cs) + ") went " + std::to_string(cs.depth - 1) +
                           " deliveries deep" + (at_depth ? "" : ", as deep as the stack allows") +
                           ": the message was dropped there");
        --cs.depth;
        cs.dropping = cs.depth > 0;  // the rest of the chain it grew from is dropped as it unwinds
        return;
    }
    cs.stack[cs.depth++] = {&o};
    struct Pop {
        CordStack &cs;
        ~Pop() {
            if (--cs.depth == 0) cs.dropping = false;
        }
    } pop{cs};
    // One cord is taken by value: its target is live, since freeing a box takes the cords into it
    // away. Several are delivered from a copy made first, since a receiver may change the
    // connections or free a later target while it runs.
    if (o.connections.size() == 1) {
        const Outlet::Connection c = o.connections.front();
        if (traced) trace::cord(owner, index, find_live(c.target), c.inlet);
        deliver(c, selector, args);
        return;
    }
    std::vector<Outlet::Connection> targets = o.connections;
    const void *self = o.handle();
    for (const Outlet::Connection &c : targets) {
        // A receiver freed the sending box (a host box, whose free is not held back): the rest
        // of the fan-out would be sent in a freed box's name, with atoms it may have held.
        if (find_live(self) != &o) return;
        HostObject *target = find_live(c.target);
        if (!target || cs.dropping) continue;
        if (traced) trace::cord(owner, index, target, c.inlet);
        deliver(c, selector, args);
    }
}

bool send_dumpout(HostObject &o, symbol *sel, std::span<const atom> args) {
    Outlet *d = o.state().dumpout ? dynamic_cast<Outlet *>(find_live(o.state().dumpout)) : nullptr;
    if (!d) {
        console(&o, std::string("no dump-out for ") + sel->s_name);
        return false;
    }
    outlet_send(*d, sel, args);
    return true;
}

}  // namespace kov

using namespace kov;

using contract::enter;
using contract::enter_on;
using contract::row;

extern "C" {

kov_err object_obex_lookup(void *x, symbol *key, void **val) noexcept {
    if (val) *val = nullptr;
    return enter_on<row("object_obex_lookup")>(x, KOV_ERR_GENERIC, [&](HostObject &o) {
        if (!key || !val) return KOV_ERR_GENERIC;
        if (key == S<"#P">()) {
            *val = find_live(o.state().patcher) ? o.state().patcher : nullptr;
            return *val ? KOV_ERR_NONE : KOV_ERR_GENERIC;
        }
        auto it = o.state().store.find(key);
        if (it == o.state().store.end()) return KOV_ERR_GENERIC;
        *val = it->second;
        return KOV_ERR_NONE;
    });
}

void *outlet_new(void *x, const char *type) noexcept {
    return enter_on<row("outlet_new")>(x, static_cast<void *>(nullptr), [&](HostObject &o) -> void * {
        return make_outlet(o, type)->handle();
    });
}

void *bangout(void *x) noexcept {
    return enter_on<row("bangout")>(x, static_cast<void *>(nullptr), [&](HostObject &o) -> void * {
        return make_outlet(o, "bang")->handle();
    });
}

void *outlet_bang(void *o) noexcept {
    return enter<row("outlet_bang")>(static_cast<void *>(nullptr), [&]() -> void * {
        Outlet *out = as_outlet(o, "outlet_bang");
        if (out && outlet_reaches_anything(*out)) outlet_send(*out, S<"bang">(), {});
        return nullptr;
    });
}

void *outlet_anything(void *o, symbol *s, short ac, atom *av) noexcept {
    return enter<row("outlet_anything")>(static_cast<void *>(nullptr), [&]() -> void * {
        Outlet *out = as_outlet(o, "outlet_anything");
        if (out && s) outlet_send(*out, s, atom_span(ac, av));
        return nullptr;
    });
}

void *outlet_int(void *o, atom_long n) noexcept {
    return enter<row("outlet_int")>(static_cast<void *>(nullptr), [&]() -> void * {
        Outlet *out = as_outlet(o, "outlet_int");
        if (out && outlet_reaches_anything(*out)) {
            atom a;
            atom_setlong(&a, n);
            outlet_send(*out, S<"int">(), {&a, 1});
        }
        return nullptr;
    });
}

void *outlet_float(void *o, double f) noexcept {
    return enter<row("outlet_float")>(static_cast<void *>(nullptr), [&]() -> void * {
        Outlet *out = as_outlet(o, "outlet_float");
        if (out && outlet_reaches_anything(*out)) {
            atom a;
            atom_setfloat(&a, f);
            outlet_send(*out, S<"float">(), {&a, 1});
        }
        return nullptr;
    });
}

void kov_zel_obex_dumpout_set(void *x, void *outlet) noexcept {
    enter_on<row("kov_zel_obex_dumpout_set")>(x, [&](HostObject &o) {
        if (outlet && !as_outlet(outlet, "kov_zel_obex_dumpout_set")) return;
        o.state().dumpout = outlet;
    });
}

void kov_zel_obex_dumpout(void *x, symbol *s, short ac, atom *av) noexcept {
    enter_on<row("kov_zel_obex_dumpout")>(x, [&](HostObject &o) {
        if (s) send_dumpout(o, s, atom_span(ac, av));
    });
}

kov_err zel_video_recreate_outlet(void *x, long texture, void **outlet) noexcept {
    return enter_on<row("zel_video_recreate_outlet")>(x, KOV_ERR_GENERIC, [&](HostObject &o) {
        if (!outlet) return KOV_ERR_GENERIC;
        auto &list = o.state().outlets;
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto &k) { return k->handle() == *outlet; });
        if (it == list.end()) {
            console(&o, "zel_video_recreate_outlet: not one of its outlets");
            return KOV_ERR_GENERIC;
        }
        auto fresh = std::make_unique<Outlet>(o, gensym(texture ? "zel_gl_texture" : "zel_matrix"));
        fresh->take_connections_of(**it);
        if (o.state().dumpout == (*it)->handle()) o.state().dumpout = fresh->handle();
        *outlet = fresh->handle();
        *it = std::move(fresh);  // the old outlet is freed here
        return KOV_ERR_NONE;
    });
}

}  // extern "C"
