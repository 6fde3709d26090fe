// A rigid body: a Bullet body made from its attributes, in the physics world it names while
// that world exists, telling its box's outlet where it is and what it touched.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "kovhost/companions/box.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/physics/body_look.hpp"

class btRigidBody;
class btCollisionShape;
class btDefaultMotionState;

namespace kov::physics {

class PhysWorld;

class RigidBody : public zel::LibraryObject {
  public:
    // box: the box it belongs to, whose outlet it speaks through and whose name its console
    // lines carry.
    explicit RigidBody(HostObject &box);
    ~RigidBody() override;

    btRigidBody &bullet() { return *body_; }
    const btRigidBody &bullet() const { return *body_; }
    PhysWorld *world() const { return world_; }
    symbol *world_name() const;

    // The world's side of joining and leaving.
    void joined(PhysWorld &world);
    // The world is going, or no longer has the name this body names.
    void lost_world(const char *why);
    // Back to the state it was made in (its attributes), at rest unless made moving.
    void reset();
    // After each step: "position" and "quat" out of the outlet when reporting.
    void after_step();
    // A contact with other began at (x, y, z) with that impulse.
    void collided(const RigidBody &other, const float point[3], float impulse);

    // Joins the world it names when that exists now.
    void find_world();
    // Its shape drawn where it is now, in its world's drawing context (none without a world).
    void refresh_look();
    scene::Shape *look() const { return look_.shape(); }
    bool draws() const { return draws_; }
    // Whether it is being simulated now: in a world, and enabled.
    bool in_dynamics() const { return in_dynamics_; }

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    std::span<const atom> read(symbol *name, std::vector<atom> &scratch) const override;

  private:
    void force(zel::Call &call);
    void impulse(zel::Call &call);
    void torque(zel::Call &call);
    // Three finite numbers from the call into out, or a console line and false.
    bool vector_of(const zel::Call &call, float out[3]);
    void complain(const std::string &text) const;
    void send(symbol *selector, std::span<atom> args);

    // The body made again from the attributes (shape, size, mass, kinematic), in the world it
    // was in, keeping where it is and how it moves.
    void rebuild();
    // Out of its world without a word: the patch moved it elsewhere.
    void leave_world();
    void place_from_attributes();
    void move_from_attributes();
    void apply_material();
    void enter_dynamics();
    void leave_dynamics();

    HostObject &box_;
    void *outlet_ = nullptr;                   // the box's; the box outlives this object
    std::shared_ptr<btCollisionShape> shape_;  // shared with bodies of its kind and size
    std::unique_ptr<btDefaultMotionState> motion_;
    std::unique_ptr<btRigidBody> body_;
    PhysWorld *world_ = nullptr;
    BodyLook look_;
    bool in_dynamics_ = false;
    // Whether the simulation has moved it since its attributes last placed it: until then
    // "get position" answers what was set, exactly.
    bool simulated_ = false;
    bool making_ = false;  // while the box applies its creation arguments
    // Read at every step, kept from their attributes.
    bool report_ = false, report_collisions_ = true, draws_ = true;
    friend class RigidBodyBox;
};

// The box a patch makes: "zel.phys.rigidbody", one outlet.
class RigidBodyBox : public companions::CompanionBox {
  public:
    explicit RigidBodyBox(std::span<atom> args);
    RigidBody &body() { return static_cast<RigidBody &>(library()); }
};

// Every body that exists, in the order they were made.
const std::vector<RigidBody *> &all_bodies();
// The body registered under name, or null.
RigidBody *body_named(symbol *name);

}  // namespace kov::physics
