// The physics world companion: its Bullet world, its frame, and the collisions it announces.
#include "kovhost/physics/phys_world.hpp"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kovhost/api/format.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/physics/joint.hpp"
#include "kovhost/physics/pick.hpp"
#include "kovhost/physics/rigid_body.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::physics {

using namespace zel;

struct PhysWorld::Bullet {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world =
        std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
};

double reported(float value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

PhysWorld::PhysWorld(symbol *name) : LibraryObject("zel_phys_world") {
    bool given = name != nullptr && name != _zel_sym_nothing;
    add_attr("name", AttrType::sym, {sym_atom(given ? name : zel_symbol_unique())});
    add_attr("drawto", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("maxsubsteps", AttrType::long_, {long_atom(2)});
    add_attr("timestep", AttrType::float_, {float_atom(1.0 / 60.0)});
    add_attr("gravity", AttrType::float_, {float_atom(0), float_atom(-9.81), float_atom(0)});
    register_by_name();
    apply_settings();
    adopt();
}

PhysWorld::~PhysWorld() {
    *alive_ = false;
    for (RigidBody *b : bodies()) b->lost_world("its physics world was freed");
}

btDiscreteDynamicsWorld &PhysWorld::dynamics() {
    // Made for the first body: every zel.world has a physics world, and most hold nothing.
    if (!bullet_) {
        bullet_ = std::make_unique<Bullet>();
        apply_settings();
    }
    return *bullet_->world;
}

void PhysWorld::apply_settings() {
    if (!bullet_) return;
    float g[3];
    get_floats(S<"gravity">(), g, 3);
    bullet_->world->setGravity(btVector3(g[0], g[1], g[2]));
}

void PhysWorld::adopt() {
    symbol *me = name();
    for (RigidBody *b : all_bodies())
        if (b->world() == nullptr && b->world_name() == me) b->find_world();
}

void PhysWorld::add(RigidBody &body) {
    bodies_.push_back(&body);
}

void PhysWorld::remove(RigidBody &body) {
    auto it = std::ranges::find(bodies_, &body);
    if (it == bodies_.end()) return;
    if (reading_ > 0)
        *it = nullptr;
    else
        bodies_.erase(it);
    std::erase_if(touching_, [&](const auto &p) { return p.first == &body || p.second == &body; });
}

std::vector<RigidBody *> PhysWorld::bodies() const {
    std::vector<RigidBody *> out;
    for (RigidBody *b : bodies_)
        if (b != nullptr) out.push_back(b);
    return out;
}

void PhysWorld::compact() {
    if (reading_ == 0) std::erase(bodies_, nullptr);
}

void PhysWorld::before_drawing(symbol *) {
    if (get_long(S<"enable">()) == 0) return;
    const double now = sched::now_ms();
    const double elapsed = last_step_ms_ ? (now - *last_step_ms_) / 1000.0 : 0.0;
    last_step_ms_ = now;
    step(std::max(elapsed, 0.0));
}

void PhysWorld::step(double elapsed) {
    if (!bullet_) return;
    const auto substeps = int(std::clamp<atom_long>(get_long(S<"maxsubsteps">()), 0, 1000));
    bullet_->world->stepSimulation(btScalar(elapsed), substeps, btScalar(get_float(S<"timestep">())));
    std::shared_ptr<bool> alive = alive_;
    for (Joint *j : std::vector<Joint *>(all_joints())) {
        // One freed by an earlier joint's message is no longer listed.
        if (j->world() != this || std::ranges::find(all_joints(), j) == all_joints().end()) continue;
        j->after_step();
        if (!*alive) return;
    }
    if (!report_bodies()) return;
    report_collisions();
}

bool PhysWorld::report_bodies() {
    std::shared_ptr<bool> alive = alive_;
    ++reading_;
    for (size_t i = 0; i < bodies_.size(); ++i) {
        RigidBody *b = bodies_[i];
        if (b == nullptr) continue;
        b->after_step();
        if (!*alive) return false;
    }
    --reading_;
    compact();
    return true;
}

namespace {
struct Contact {
    RigidBody *a, *b;
    float point[3];
    float impulse;
};
RigidBody *body_of(const btCollisionObject *o) {
    return static_cast<RigidBody *>(o->getUserPointer());
}
}  // namespace

void PhysWorld::report_collisions() {
    btCollisionDispatcher &d = bullet_->dispatcher;
    std::vector<Contact> began;
    touching_next_.clear();
    for (int i = 0; i < d.getNumManifolds(); ++i) {
        const btPersistentManifold *m = d.getManifoldByIndexInternal(i);
        const int n = m->getNumContacts();
        if (n == 0) continue;
        RigidBody *a = body_of(m->getBody0()), *b = body_of(m->getBody1());
        if (a == nullptr || b == nullptr) continue;
        const Pair key = std::minmax<const RigidBody *>(a, b, std::less<>());
        touching_next_.push_back(key);
        if (touching(key)) continue;
        Contact c{a, b, {0, 0, 0}, 0};
        for (int k = 0; k < n; ++k) {
            const btManifoldPoint &p = m->getContactPoint(k);
            btVector3 mid = (p.getPositionWorldOnA() + p.getPositionWorldOnB()) * btScalar(0.5);
            for (int axis = 0; axis < 3; ++axis) c.point[axis] += mid[axis] / float(n);
            c.impulse += p.getAppliedImpulse();
        }
        began.push_back(c);
    }
    std::ranges::sort(touching_next_);
    std::swap(touching_, touching_next_);
    std::shared_ptr<bool> alive = alive_;
    for (const Contact &c : began) {
        // A body freed by an earlier message of this loop has left touching_ with its pairs.
        if (!touching(std::minmax<const RigidBody *>(c.a, c.b, std::less<>()))) continue;
        atom list[7] = {sym_atom(S<"collision">()),
                        sym_atom(c.a->name()),
                        sym_atom(c.b->name()),
                        float_atom(reported(c.point[0])),
                        float_atom(reported(c.point[1])),
                        float_atom(reported(c.point[2])),
                        float_atom(reported(c.impulse))};
        tell_listeners(list);
        if (!*alive) return;
        if (!touching(std::minmax<const RigidBody *>(c.a, c.b, std::less<>()))) continue;
        c.a->collided(*c.b, c.point, c.impulse);
        if (!*alive) return;
        if (!touching(std::minmax<const RigidBody *>(c.a, c.b, std::less<>()))) continue;
        c.b->collided(*c.a, c.point, c.impulse);
        if (!*alive) return;
    }
}

void PhysWorld::tell_listeners(std::span<atom> atoms) {
    if (void *data = atomarray_new(long(atoms.size()), atoms.data())) {
        notify_listeners(*this, S<"typedmess">(), data);
        freeobject(data);
    }
}

bool PhysWorld::touching(const Pair &p) const {
    return std::ranges::binary_search(touching_, p);
}

void PhysWorld::forcecheck(Call &call) {
    ++checks_;
    call.answer_object(force_null_ || !companions::context_exists(get_sym(S<"drawto">())) ? nullptr
                                                                                          : handle());
}

void PhysWorld::reset(Call &) {
    for (RigidBody *b : bodies()) b->reset();
    touching_.clear();
    if (!bullet_) return;
    // The solver keeps a seed of its own: back to the start, like everything else.
    bullet_->solver.reset();
}

void PhysWorld::pick(Call &call) {
    std::span<const atom> a = call.atoms();
    const bool numbers =
        a.size() == 2 && std::ranges::all_of(a, [](const atom &v) {
            return (v.a_type == KOV_A_LONG || v.a_type == KOV_A_FLOAT) && std::isfinite(atom_getfloat(&v));
        });
    if (!numbers) {
        report_error("pick needs two numbers X Y, window pixels from the top-left");
        return call.fail();
    }
    symbol *context = get_sym(S<"drawto">());
    const std::optional<Ray> ray = ray_through(context, atom_getfloat(&a[0]), atom_getfloat(&a[1]));
    if (!ray) {
        report_error(std::string("pick needs a window: ") +
                     (context == _zel_sym_nothing ? std::string("it draws into none yet")
                                                  : std::string("none shows ") + context->s_name));
        return call.fail();
    }
    const std::optional<Hit> hit = bullet_ ? first_hit(*bullet_->world, *ray) : std::nullopt;
    if (!hit) {
        atom none[2] = {sym_atom(S<"pick">()), sym_atom(S<"none">())};
        return tell_listeners(none);
    }
    atom found[5] = {sym_atom(S<"pick">()), sym_atom(hit->body->name()), float_atom(reported(hit->point.x())),
                     float_atom(reported(hit->point.y())), float_atom(reported(hit->point.z()))};
    tell_listeners(found);
}

const MethodTable &PhysWorld::methods() const {
    static constexpr Method rows[] = {
        on<&PhysWorld::forcecheck>("forcecheck", Takes::slots),
        on<&PhysWorld::reset>("reset"),
        on<&PhysWorld::pick>("pick"),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

bool PhysWorld::accept(symbol *n, std::vector<atom> &value) {
    if (n == S<"timestep">()) {
        const double t = atom_getfloat(&value[0]);
        if (!std::isfinite(t) || t <= 0 || t > 1) {
            report_error("timestep must be a number of seconds above 0 and at most 1, not " +
                         std::to_string(t));
            return false;
        }
    } else if (n == S<"maxsubsteps">()) {
        const atom_long m = atom_getlong(&value[0]);
        if (m < 0 || m > 1000) {
            report_error("maxsubsteps must be between 0 and 1000, not " + std::to_string(m));
            return false;
        }
    } else if (n == S<"gravity">()) {
        for (const atom &v : value)
            if (!std::isfinite(atom_getfloat(&v))) {
                report_error("gravity needs three finite numbers");
                return false;
            }
    }
    return true;
}

void PhysWorld::changed(symbol *n, const std::vector<atom> &) {
    if (n == S<"drawto">()) {
        symbol *to = get_sym(S<"drawto">());
        listen_before(to == _zel_sym_nothing ? nullptr : to);
        for (RigidBody *b : bodies()) b->refresh_look();
    } else if (n == S<"enable">()) {
        // Time spent paused is not simulated: the first frame after it starts the count again.
        if (get_long(S<"enable">()) == 0) last_step_ms_.reset();
    } else if (n == S<"gravity">()) {
        apply_settings();
    }
}

void PhysWorld::after_rename(symbol *, symbol *new_name) {
    for (RigidBody *b : bodies())
        if (b->world_name() != new_name) b->lost_world("its physics world was renamed");
    adopt();
}

PhysWorld *phys_world_of(void *handle) {
    return dynamic_cast<PhysWorld *>(from_handle(handle, "phys_world_of"));
}

PhysWorld *phys_world_named(symbol *name) {
    return name != nullptr && name != _zel_sym_nothing ? find_registered_as<PhysWorld>(name) : nullptr;
}

}  // namespace kov::physics
