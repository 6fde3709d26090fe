// The joint box and the Bullet constraint behind it.
#include "kovhost/physics/joint.hpp"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "kovhost/api/format.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "kovhost/physics/rigid_body.hpp"
#include "kovhost/scene/creation_args.hpp"

namespace kov::physics {

using namespace zel;

namespace {

std::vector<Joint *> &joints_made() {
    static std::vector<Joint *> list;
    return list;
}

constexpr const char *kKinds[] = {"point", "hinge", "slider", "fixed", "spring"};

bool known_kind(symbol *s) {
    return std::ranges::any_of(kKinds, [&](const char *k) { return s->s_name == std::string_view(k); });
}

// A frame at anchor whose axis `along` (hinges turn about z, sliders slide along x) points
// along axis, all in world space.
btTransform world_frame(const btVector3 &anchor, const btVector3 &axis, const btVector3 &along) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(anchor);
    t.setRotation(shortestArcQuat(along, axis.normalized()));
    return t;
}

float radians(float degrees) {
    return degrees * std::numbers::pi_v<float> / 180.0f;
}

}  // namespace

const std::vector<Joint *> &all_joints() {
    return joints_made();
}

void refresh_joints() {
    for (Joint *j : std::vector<Joint *>(joints_made())) j->refresh();
}

Joint::Joint(HostObject &box) : LibraryObject("zel_phys_joint"), box_(box) {
    add_attr("body1", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("body2", AttrType::sym, {sym_atom(S<"none">())});
    add_attr("kind", AttrType::sym, {sym_atom(S<"point">())});
    add_attr("anchor", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("axis", AttrType::float_, {float_atom(0), float_atom(0), float_atom(1)});
    // Lower above upper: no limit (degrees for a hinge, distance for a slider and a spring).
    add_attr("limits", AttrType::float_, {float_atom(1), float_atom(-1)});
    add_attr("stiffness", AttrType::float_, {float_atom(100)});
    add_attr("damping", AttrType::float_, {float_atom(1)});
    add_attr("break_impulse", AttrType::float_, {float_atom(0)});
    add_attr("enable", AttrType::long_, {long_atom(1)});
    joints_made().push_back(this);
}

Joint::~Joint() {
    drop();
    std::erase(joints_made(), this);
}

void Joint::complain(const std::string &text) const {
    console(&box_, text);
}

void Joint::drop() {
    if (constraint_ && world_ != nullptr) world_->dynamics().removeConstraint(constraint_.get());
    constraint_.reset();
    world_ = nullptr;
    a_ = b_ = nullptr;
}

void Joint::drop_for(const RigidBody *body) {
    if (constraint_ && (body == nullptr || body == a_ || body == b_)) drop();
}

std::unique_ptr<btTypedConstraint> Joint::make(RigidBody &a, RigidBody *b) const {
    float p[3], x[3], lim[2];
    get_floats(S<"anchor">(), p, 3);
    get_floats(S<"axis">(), x, 3);
    get_floats(S<"limits">(), lim, 2);
    const btVector3 anchor(p[0], p[1], p[2]), axis(x[0], x[1], x[2]);
    btRigidBody &ra = a.bullet();
    const btTransform to_a = ra.getWorldTransform().inverse();
    auto in_a = [&](const btTransform &world) { return to_a * world; };
    auto in_b = [&](const btTransform &world) { return b->bullet().getWorldTransform().inverse() * world; };
    const std::string_view kind = get_sym(S<"kind">())->s_name;
    const bool limited = lim[0] <= lim[1];
    if (kind == "point") {
        const btVector3 pa = to_a * anchor;
        if (b == nullptr) return std::make_unique<btPoint2PointConstraint>(ra, pa);
        return std::make_unique<btPoint2PointConstraint>(ra, b->bullet(), pa,
                                                         b->bullet().getWorldTransform().inverse() * anchor);
    }
    if (kind == "hinge") {
        const btTransform f = world_frame(anchor, axis, btVector3(0, 0, 1));
        auto h = b == nullptr ? std::make_unique<btHingeConstraint>(ra, in_a(f))
                              : std::make_unique<btHingeConstraint>(ra, b->bullet(), in_a(f), in_b(f));
        if (limited) h->setLimit(radians(lim[0]), radians(lim[1]));
        return h;
    }
    if (kind == "slider") {
        // Bullet's one-body slider holds its body B to the world: this body is that one.
        const btTransform f = world_frame(anchor, axis, btVector3(1, 0, 0));
        auto s = b == nullptr ? std::make_unique<btSliderConstraint>(ra, in_a(f), true)
                              : std::make_unique<btSliderConstraint>(ra, b->bullet(), in_a(f), in_b(f), true);
        s->setLowerLinLimit(limited ? lim[0] : 1);
        s->setUpperLinLimit(limited ? lim[1] : -1);
        // No turning about the axis: a slider slides.
        s->setLowerAngLimit(0);
        s->setUpperAngLimit(0);
        return s;
    }
    // fixed and spring: six degrees of freedom, all locked, or the three linear ones sprung.
    const btTransform f = world_frame(anchor, axis, btVector3(1, 0, 0));
    auto g = b == nullptr
                 ? std::make_unique<btGeneric6DofSpring2Constraint>(ra, in_a(f))
                 : std::make_unique<btGeneric6DofSpring2Constraint>(ra, b->bullet(), in_a(f), in_b(f));
    g->setAngularLowerLimit(btVector3(0, 0, 0));
    g->setAngularUpperLimit(btVector3(0, 0, 0));
    if (kind == "fixed") {
        g->setLinearLowerLimit(btVector3(0, 0, 0));
        g->setLinearUpperLimit(btVector3(0, 0, 0));
    } else {
        g->setLinearLowerLimit(btVector3(limited ? lim[0] : 1, limited ? lim[0] : 1, limited ? lim[0] : 1));
        g->setLinearUpperLimit(
            btVector3(limited ? lim[1] : -1, limited ? lim[1] : -1, limited ? lim[1] : -1));
        for (int i = 0; i < 3; ++i) {
            g->enableSpring(i, true);
            g->setStiffness(i, get_float(S<"stiffness">()));
            g->setDamping(i, get_float(S<"damping">()));
        }
        g->setEquilibriumPoint();
    }
    return g;
}

void Joint::refresh() {
    if (making_) return;
    RigidBody *a = body_named(get_sym(S<"body1">()));
    symbol *second = get_sym(S<"body2">());
    const bool to_world = second == S<"none">();
    RigidBody *b = to_world ? nullptr : body_named(second);
    PhysWorld *w = a != nullptr ? a->world() : nullptr;
    const bool can = get_long(S<"enable">()) != 0 && w != nullptr && a->in_dynamics() &&
                     (to_world || (b != nullptr && b != a && b->world() == w && b->in_dynamics()));
    if (!can) {
        drop();
        return;
    }
    if (constraint_ && a == a_ && b == b_ && w == world_) return;
    drop();
    constraint_ = make(*a, b);
    const float limit = get_float(S<"break_impulse">());
    if (limit > 0) constraint_->setBreakingImpulseThreshold(limit);
    // The bodies it ties do not collide with each other, as a hinge's two parts would otherwise.
    w->dynamics().addConstraint(constraint_.get(), true);
    world_ = w;
    a_ = a;
    b_ = b;
    broken_ = false;
}

void Joint::after_step() {
    if (!constraint_ || broken_ || constraint_->isEnabled()) return;
    broken_ = true;
    if (outlet_ != nullptr) outlet_anything(outlet_, S<"broken">(), 0, nullptr);
}

bool Joint::accept(symbol *n, std::vector<atom> &value) {
    auto refuse = [&](const std::string &why) {
        complain(why);
        return false;
    };
    if (n == S<"kind">()) {
        if (!known_kind(value[0].a_w.w_sym))
            return refuse(std::string("unknown kind ") + value[0].a_w.w_sym->s_name +
                          "; the kinds are point, hinge, slider, fixed and spring");
    } else if (n == S<"body1">() || n == S<"body2">()) {
        symbol *s = value[0].a_w.w_sym;
        if (n == S<"body2">() && s == S<"none">()) return true;
        if (body_named(s) == nullptr) return refuse(std::string(n->s_name) + ": no body named " + s->s_name);
    } else if (n == S<"axis">()) {
        float len = 0;
        for (const atom &a : value) {
            if (!std::isfinite(atom_getfloat(&a))) return refuse("axis needs three finite numbers");
            len += float(atom_getfloat(&a) * atom_getfloat(&a));
        }
        if (len == 0) return refuse("axis needs a direction, not 0 0 0");
    } else if (n == S<"anchor">() || n == S<"limits">()) {
        for (const atom &a : value)
            if (!std::isfinite(atom_getfloat(&a)))
                return refuse(std::string(n->s_name) + " needs finite numbers");
    } else if (n == S<"break_impulse">() || n == S<"stiffness">() || n == S<"damping">()) {
        const double v = atom_getfloat(&value[0]);
        if (!std::isfinite(v) || v < 0)
            return refuse(std::string(n->s_name) + " must be 0 or more, not " + format_float(v));
    }
    return true;
}

void Joint::changed(symbol *, const std::vector<atom> &) {
    // Any change makes the constraint again from the bodies' places now.
    drop();
    refresh();
}

JointBox::JointBox(std::span<atom> args) : CompanionBox("zel.phys.joint", nullptr) {
    auto joint = std::make_unique<Joint>(*this);
    joint->set_trace_name(trace_name());
    Joint &j = *joint;
    replace_library(std::move(joint));
    j.outlet_ = outlet_new(handle(), nullptr);
    // Words before the first @attribute would be dropped without a word (bodies are named by
    // @body1 and @body2).
    if (!scene::leading_args(args).empty()) j.complain("takes no arguments but its @attributes");
    j.making_ = true;
    if (!args.empty()) kov_zel_attr_args(handle(), long(args.size()), args.data());
    j.making_ = false;
    j.refresh();
}

}  // namespace kov::physics
