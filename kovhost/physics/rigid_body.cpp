// The rigid body box and the Bullet body behind it.
#include "kovhost/physics/rigid_body.hpp"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include "kovhost/api/format.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/physics/joint.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "kovhost/render/view.hpp"
#include "kovhost/scene/creation_args.hpp"

namespace kov::physics {

using namespace zel;

namespace {

std::vector<RigidBody *> &bodies_made() {
    static std::vector<RigidBody *> list;
    return list;
}

constexpr const char *kShapes[] = {"box", "sphere", "capsule", "cylinder", "cone", "plane"};

bool known_shape(symbol *s) {
    return std::ranges::any_of(kShapes, [&](const char *k) { return s->s_name == std::string_view(k); });
}

bool all_finite(const std::vector<atom> &v) {
    return std::ranges::all_of(v, [](const atom &a) { return std::isfinite(atom_getfloat(&a)); });
}

std::string numbers(const std::vector<atom> &v) {
    std::string out;
    for (const atom &a : v) {
        if (!out.empty()) out += ' ';
        out += format_float(atom_getfloat(&a));
    }
    return out;
}

// The shape a body of that kind and size collides as; sizes are checked positive before.
std::unique_ptr<btCollisionShape> new_shape(symbol *kind, const float s[3]) {
    const std::string_view k = kind->s_name;
    if (k == "sphere") return std::make_unique<btSphereShape>(s[0]);
    if (k == "capsule") return std::make_unique<btCapsuleShape>(s[0], s[1]);
    if (k == "cylinder") return std::make_unique<btCylinderShape>(btVector3(s[0], s[1] / 2, s[0]));
    if (k == "cone") return std::make_unique<btConeShape>(s[0], s[1]);
    if (k == "plane") return std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), 0);
    return std::make_unique<btBoxShape>(btVector3(s[0], s[1], s[2]));
}

// Bodies of the same kind and size share one shape, as Bullet allows: a thousand boxes then
// read one shape's data, not a thousand copies of it.
std::shared_ptr<btCollisionShape> shared_shape(symbol *kind, const float s[3]) {
    using Key = std::tuple<symbol *, float, float, float>;
    // Never destroyed: a shape given back while the program ends still finds it.
    static auto &made = *new std::map<Key, std::weak_ptr<btCollisionShape>>;
    const Key key{kind, s[0], s[1], s[2]};
    if (auto it = made.find(key); it != made.end())
        if (std::shared_ptr<btCollisionShape> alive = it->second.lock()) return alive;
    std::shared_ptr<btCollisionShape> fresh(new_shape(kind, s).release(), [key](btCollisionShape *shape) {
        // Forgotten with its last body, so the table holds only shapes in use.
        if (auto it = made.find(key); it != made.end() && it->second.expired()) made.erase(it);
        delete shape;
    });
    made[key] = fresh;
    return fresh;
}

atom reported_atom(float v) {
    return float_atom(reported(v));
}

}  // namespace

const std::vector<RigidBody *> &all_bodies() {
    return bodies_made();
}

RigidBody *body_named(symbol *name) {
    return name != nullptr ? find_registered_as<RigidBody>(name) : nullptr;
}

RigidBody::RigidBody(HostObject &box) : LibraryObject("zel_phys_rigidbody"), box_(box) {
    add_attr("name", AttrType::sym, {sym_atom(zel_symbol_unique())});
    add_attr("worldname", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("shape", AttrType::sym, {sym_atom(S<"box">())});
    add_attr("size", AttrType::float_, {float_atom(0.5), float_atom(0.5), float_atom(0.5)});
    add_attr("mass", AttrType::float_, {float_atom(1)});
    add_attr("position", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("quat", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0), float_atom(1)});
    add_attr("rotatexyz", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("velocity", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("angular_velocity", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    // Bullet's own defaults, so that a body left alone moves as a plain Bullet body would.
    add_attr("restitution", AttrType::float_, {float_atom(0)});
    add_attr("friction", AttrType::float_, {float_atom(0.5)});
    add_attr("damping", AttrType::float_, {float_atom(0), float_atom(0)});
    add_attr("kinematic", AttrType::long_, {long_atom(0)});
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("report", AttrType::long_, {long_atom(0)});
    add_attr("report_collisions", AttrType::long_, {long_atom(1)});
    add_attr("draw", AttrType::long_, {long_atom(1)});
    add_attr("color", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1), float_atom(1)});
    add_attr("texture", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    register_by_name();
    rebuild();
    bodies_made().push_back(this);
}

RigidBody::~RigidBody() {
    std::erase(bodies_made(), this);
    if (world_ != nullptr) {
        leave_dynamics();
        world_->remove(*this);
    }
}

symbol *RigidBody::world_name() const {
    return get_sym(S<"worldname">());
}

void RigidBody::complain(const std::string &text) const {
    console(&box_, text);
}

void RigidBody::find_world() {
    if (world_ != nullptr || making_) return;
    if (PhysWorld *w = phys_world_named(world_name())) joined(*w);
}

void RigidBody::joined(PhysWorld &w) {
    world_ = &w;
    w.add(*this);
    if (get_long(S<"enable">()) != 0) enter_dynamics();
    refresh_look();
}

void RigidBody::refresh_look() {
    look_.update(*this, world_ != nullptr ? world_->get_sym(S<"drawto">()) : nullptr,
                 body_->getWorldTransform());
}

void RigidBody::leave_world() {
    if (world_ == nullptr) return;
    leave_dynamics();
    world_->remove(*this);
    world_ = nullptr;
    look_.clear();
}

void RigidBody::lost_world(const char *why) {
    symbol *w = world_name();
    leave_world();
    complain(std::string("stopped: ") + why + " (" + w->s_name + ")");
}

void RigidBody::enter_dynamics() {
    if (in_dynamics_ || world_ == nullptr) return;
    world_->dynamics().addRigidBody(body_.get());
    in_dynamics_ = true;
    refresh_joints();
}

void RigidBody::leave_dynamics() {
    if (!in_dynamics_) return;
    // A constraint leaves before the body it ties: Bullet would step it with a body it no
    // longer holds.
    for (Joint *j : all_joints()) j->drop_for(this);
    world_->mouse_drag().let_go_of(*this);
    world_->dynamics().removeRigidBody(body_.get());
    in_dynamics_ = false;
}

void RigidBody::rebuild() {
    const bool was_in = in_dynamics_;
    std::optional<btTransform> where;
    btVector3 v(0, 0, 0), w(0, 0, 0);
    if (body_ && simulated_) {
        where = body_->getWorldTransform();
        v = body_->getLinearVelocity();
        w = body_->getAngularVelocity();
    }
    if (was_in) leave_dynamics();
    body_.reset();
    float size[3];
    get_floats(S<"size">(), size, 3);
    symbol *kind = get_sym(S<"shape">());
    shape_ = shared_shape(kind, size);
    const bool kinematic = get_long(S<"kinematic">()) != 0;
    // A plane is ground, and a kinematic body is moved by the patch: neither has a mass Bullet
    // should move.
    const float mass = kinematic || kind == S<"plane">() ? 0.0f : get_float(S<"mass">());
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape_->calculateLocalInertia(mass, inertia);
    motion_ = std::make_unique<btDefaultMotionState>();
    btRigidBody::btRigidBodyConstructionInfo info(mass, motion_.get(), shape_.get(), inertia);
    body_ = std::make_unique<btRigidBody>(info);
    body_->setUserPointer(this);
    if (kinematic) {
        body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body_->setActivationState(DISABLE_DEACTIVATION);
    }
    apply_material();
    if (where) {
        body_->setCenterOfMassTransform(*where);
        motion_->setWorldTransform(*where);
        body_->setLinearVelocity(v);
        body_->setAngularVelocity(w);
    } else {
        place_from_attributes();
        move_from_attributes();
    }
    if (was_in) enter_dynamics();
}

void RigidBody::place_from_attributes() {
    float p[3], q[4];
    get_floats(S<"position">(), p, 3);
    get_floats(S<"quat">(), q, 4);
    btTransform t(btQuaternion(q[0], q[1], q[2], q[3]), btVector3(p[0], p[1], p[2]));
    body_->setCenterOfMassTransform(t);
    motion_->setWorldTransform(t);
    body_->activate(true);
    simulated_ = false;
}

void RigidBody::move_from_attributes() {
    float v[3], w[3];
    get_floats(S<"velocity">(), v, 3);
    get_floats(S<"angular_velocity">(), w, 3);
    body_->setLinearVelocity(btVector3(v[0], v[1], v[2]));
    body_->setAngularVelocity(btVector3(w[0], w[1], w[2]));
    body_->activate(true);
}

void RigidBody::apply_material() {
    body_->setRestitution(get_float(S<"restitution">()));
    body_->setFriction(get_float(S<"friction">()));
    body_->setDamping(get_float(S<"damping">(), 0), get_float(S<"damping">(), 1));
}

void RigidBody::reset() {
    // Out and in again, so the world forgets its contacts too.
    const bool was_in = in_dynamics_;
    if (was_in) leave_dynamics();
    body_->clearForces();
    place_from_attributes();
    move_from_attributes();
    if (was_in) enter_dynamics();
    refresh_look();
}

void RigidBody::after_step() {
    if (!in_dynamics_) return;
    if (!body_->isStaticOrKinematicObject()) simulated_ = true;
    refresh_look();
    if (!report_) return;
    const btTransform &t = body_->getWorldTransform();
    const btVector3 &o = t.getOrigin();
    const btQuaternion q = t.getRotation();
    atom p[3] = {reported_atom(o.x()), reported_atom(o.y()), reported_atom(o.z())};
    send(S<"position">(), p);
    atom r[4] = {reported_atom(q.x()), reported_atom(q.y()), reported_atom(q.z()), reported_atom(q.w())};
    send(S<"quat">(), r);
}

void RigidBody::collided(const RigidBody &other, const float point[3], float impulse) {
    if (!report_collisions_) return;
    atom v[5] = {sym_atom(other.name()), reported_atom(point[0]), reported_atom(point[1]),
                 reported_atom(point[2]), reported_atom(impulse)};
    send(S<"collision">(), v);
}

void RigidBody::send(symbol *selector, std::span<atom> args) {
    if (outlet_ != nullptr) outlet_anything(outlet_, selector, short(args.size()), args.data());
}

bool RigidBody::vector_of(const Call &call, float out[3]) {
    std::span<const atom> a = call.atoms();
    bool ok = a.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) {
        ok = (a[i].a_type == KOV_A_LONG || a[i].a_type == KOV_A_FLOAT) && std::isfinite(atom_getfloat(&a[i]));
        if (ok) out[i] = float(atom_getfloat(&a[i]));
    }
    if (!ok) complain(std::string(call.selector()->s_name) + " needs three finite numbers X Y Z");
    return ok;
}

void RigidBody::force(Call &call) {
    float f[3];
    if (!vector_of(call, f)) return call.fail();
    body_->applyCentralForce(btVector3(f[0], f[1], f[2]));
    body_->activate(true);
}

void RigidBody::impulse(Call &call) {
    float f[3];
    if (!vector_of(call, f)) return call.fail();
    body_->applyCentralImpulse(btVector3(f[0], f[1], f[2]));
    body_->activate(true);
}

void RigidBody::torque(Call &call) {
    float f[3];
    if (!vector_of(call, f)) return call.fail();
    body_->applyTorque(btVector3(f[0], f[1], f[2]));
    body_->activate(true);
}

const MethodTable &RigidBody::methods() const {
    static constexpr Method rows[] = {
        on<&RigidBody::force>("force", Takes::typed),
        on<&RigidBody::impulse>("impulse", Takes::typed),
        on<&RigidBody::torque>("torque", Takes::typed),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

bool RigidBody::accept(symbol *n, std::vector<atom> &value) {
    auto refuse = [&](const std::string &why) {
        complain(why);
        return false;
    };
    if (n == S<"shape">()) {
        if (!known_shape(value[0].a_w.w_sym))
            return refuse(std::string("unknown shape ") + value[0].a_w.w_sym->s_name +
                          "; the shapes are box, sphere, capsule, cylinder, cone and plane");
        return true;
    }
    if (n == S<"size">()) {
        if (!all_finite(value) ||
            std::ranges::any_of(value, [](const atom &a) { return !(atom_getfloat(&a) > 0); }))
            return refuse("size needs numbers above 0, not " + numbers(value));
    } else if (n == S<"mass">()) {
        if (!all_finite(value) || atom_getfloat(&value[0]) < 0)
            return refuse("mass must be 0 (static) or more, not " + numbers(value));
    } else if (n == S<"damping">()) {
        if (!all_finite(value) || std::ranges::any_of(value, [](const atom &a) {
                return atom_getfloat(&a) < 0 || atom_getfloat(&a) > 1;
            }))
            return refuse("damping needs two numbers from 0 to 1 (linear, angular), not " + numbers(value));
    } else if (n == S<"restitution">() || n == S<"friction">()) {
        if (!all_finite(value) || atom_getfloat(&value[0]) < 0)
            return refuse(std::string(n->s_name) + " must be 0 or more, not " + numbers(value));
    } else if (n == S<"quat">()) {
        if (!all_finite(value) ||
            std::ranges::all_of(value, [](const atom &a) { return atom_getfloat(&a) == 0; }))
            return refuse("quat needs four finite numbers, not all 0, not " + numbers(value));
        render::Quat q = render::normalized({atom_getfloat(&value[0]), atom_getfloat(&value[1]),
                                             atom_getfloat(&value[2]), atom_getfloat(&value[3])});
        value = {float_atom(q.x), float_atom(q.y), float_atom(q.z), float_atom(q.w)};
    } else if (n == S<"position">() || n == S<"rotatexyz">() || n == S<"velocity">() ||
               n == S<"angular_velocity">() || n == S<"color">()) {
        if (!all_finite(value))
            return refuse(std::string(n->s_name) + " needs finite numbers, not " + numbers(value));
    }
    return true;
}

void RigidBody::changed(symbol *n, const std::vector<atom> &) {
    if (n == S<"report">()) {
        report_ = get_long(S<"report">()) != 0;
    } else if (n == S<"report_collisions">()) {
        report_collisions_ = get_long(S<"report_collisions">()) != 0;
    } else if (n == S<"draw">()) {
        draws_ = get_long(S<"draw">()) != 0;
    } else if (n == S<"shape">() || n == S<"size">() || n == S<"mass">() || n == S<"kinematic">()) {
        rebuild();
    } else if (n == S<"position">()) {
        place_from_attributes();
    } else if (n == S<"quat">() || n == S<"rotatexyz">()) {
        render::Quat q;
        if (n == S<"quat">()) {
            q = {get_float(S<"quat">(), 0), get_float(S<"quat">(), 1), get_float(S<"quat">(), 2),
                 get_float(S<"quat">(), 3)};
            std::array<double, 3> e = render::to_euler_xyz(q);
            store(S<"rotatexyz">(), {float_atom(e[0]), float_atom(e[1]), float_atom(e[2])});
        } else {
            q = render::from_euler_xyz(get_float(S<"rotatexyz">(), 0), get_float(S<"rotatexyz">(), 1),
                                       get_float(S<"rotatexyz">(), 2));
            store(S<"quat">(), {float_atom(q.x), float_atom(q.y), float_atom(q.z), float_atom(q.w)});
        }
        place_from_attributes();
    } else if (n == S<"velocity">() || n == S<"angular_velocity">()) {
        move_from_attributes();
    } else if (n == S<"restitution">() || n == S<"friction">() || n == S<"damping">()) {
        apply_material();
    } else if (n == S<"enable">()) {
        if (get_long(S<"enable">()) != 0)
            enter_dynamics();
        else
            leave_dynamics();
    } else if (n == S<"worldname">()) {
        leave_world();
        find_world();
    } else if (n == _zel_sym_name) {
        refresh_joints();  // joints name bodies
    }
    if (world_ != nullptr) refresh_look();
}

std::span<const atom> RigidBody::read(symbol *n, std::vector<atom> &scratch) const {
    // Until the simulation has moved it, a body is where it was put, in the values it was given.
    if (!simulated_) return LibraryObject::read(n, scratch);
    const btTransform &t = body_->getWorldTransform();
    auto answer = [&](std::initializer_list<float> v) {
        scratch.clear();
        for (float f : v) scratch.push_back(reported_atom(f));
        return std::span<const atom>(scratch);
    };
    if (n == S<"position">()) return answer({t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()});
    if (n == S<"quat">()) {
        const btQuaternion q = t.getRotation();
        return answer({q.x(), q.y(), q.z(), q.w()});
    }
    if (n == S<"rotatexyz">()) {
        const btQuaternion q = t.getRotation();
        std::array<double, 3> e = render::to_euler_xyz({q.x(), q.y(), q.z(), q.w()});
        return answer({float(e[0]), float(e[1]), float(e[2])});
    }
    if (n == S<"velocity">()) {
        const btVector3 &v = body_->getLinearVelocity();
        return answer({v.x(), v.y(), v.z()});
    }
    if (n == S<"angular_velocity">()) {
        const btVector3 &v = body_->getAngularVelocity();
        return answer({v.x(), v.y(), v.z()});
    }
    return LibraryObject::read(n, scratch);
}

RigidBodyBox::RigidBodyBox(std::span<atom> args) : CompanionBox("zel.phys.rigidbody", nullptr) {
    // The body is made once the box exists, so its console lines and outlet are the box's.
    auto body = std::make_unique<RigidBody>(*this);
    body->set_trace_name(trace_name());
    RigidBody &b = *body;
    replace_library(std::move(body));
    b.outlet_ = outlet_new(handle(), nullptr);
    // Named as the patch names its box, when it does and nothing else holds that name, so that
    // joints and collisions speak of bodies by the names the patch knows them by.
    if (trace_name().find('#') == std::string::npos && !trace_name().empty()) {
        symbol *own = gensym(trace_name().c_str());
        if (zel_object_findregistered(own) == nullptr) {
            atom v = sym_atom(own);
            b.attr_set(_zel_sym_name, std::span<atom>(&v, 1));
        }
    }
    // Words before the first @attribute would be dropped without a word; a patch author who
    // writes one most likely meant the world, which a body names by attribute.
    if (!scene::leading_args(args).empty())
        b.complain("takes no arguments but its @attributes (name the physics world with @worldname)");
    b.making_ = true;
    if (!args.empty()) kov_zel_attr_args(handle(), long(args.size()), args.data());
    b.making_ = false;
    b.find_world();
}

}  // namespace kov::physics
