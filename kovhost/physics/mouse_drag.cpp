// The mouse drag's joint: made on a press that meets a moving body, its pointer end moved on
// each drag, taken away on the release or when the body goes.
#include "kovhost/physics/mouse_drag.hpp"

#include <btBulletDynamicsCommon.h>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "kovhost/physics/pick.hpp"
#include "kovhost/physics/rigid_body.hpp"

namespace kov::physics {

using namespace zel;

namespace {
// How hard the pointer may pull in one step, and how soon it corrects the gap: a body follows
// briskly without the joint flinging it or what it collides with.
constexpr float kPullImpulse = 30;
constexpr float kPullTau = 0.001f;
}  // namespace

MouseDrag::MouseDrag(PhysWorld &world) : world_(world) {}

MouseDrag::~MouseDrag() {
    let_go();
}

bool MouseDrag::hears(const companions::Window &window) const {
    return world_.has_dynamics() && companions::window_of_context(world_.get_sym(S<"drawto">())) == &window;
}

bool MouseDrag::take_mouse(companions::Window &, const companions::MouseEvent &e) {
    switch (e.kind) {
        case companions::MouseKind::press:
            return press(e);
        case companions::MouseKind::drag:
            follow(e);
            return true;
        case companions::MouseKind::release:
            follow(e);
            let_go();
            return true;
        case companions::MouseKind::wheel:
            return false;
    }
    return false;
}

bool MouseDrag::press(const companions::MouseEvent &e) {
    let_go();
    if (e.button != 1 || !world_.has_dynamics()) return false;
    const std::optional<Ray> ray = ray_through(world_.get_sym(S<"drawto">()), e.x, e.y);
    if (!ray) return false;
    const std::optional<Hit> hit = first_hit(world_.dynamics(), *ray);
    // Ground and bodies the patch moves stay where they are.
    if (!hit || hit->body->bullet().isStaticOrKinematicObject()) return false;
    btRigidBody &b = hit->body->bullet();
    activation_ = b.getActivationState();
    b.setActivationState(DISABLE_DEACTIVATION);
    joint_ =
        std::make_unique<btPoint2PointConstraint>(b, b.getCenterOfMassTransform().inverse() * hit->point);
    joint_->m_setting.m_impulseClamp = kPullImpulse;
    joint_->m_setting.m_tau = kPullTau;
    world_.dynamics().addConstraint(joint_.get(), true);
    held_ = hit->body;
    depth_ = (hit->point - ray->from).length();
    return true;
}

void MouseDrag::follow(const companions::MouseEvent &e) {
    if (held_ == nullptr) return;
    const std::optional<Ray> ray = ray_through(world_.get_sym(S<"drawto">()), e.x, e.y);
    if (!ray) return;
    const btVector3 along = (ray->to - ray->from).normalized();
    joint_->setPivotB(ray->from + along * btScalar(depth_));
    held_->bullet().activate(true);
}

void MouseDrag::let_go() {
    if (held_ == nullptr) return;
    world_.dynamics().removeConstraint(joint_.get());
    joint_.reset();
    btRigidBody &b = held_->bullet();
    b.forceActivationState(activation_);
    b.activate(true);
    held_ = nullptr;
}

void MouseDrag::let_go_of(const RigidBody &body) {
    if (held_ == &body) let_go();
}

}  // namespace kov::physics
