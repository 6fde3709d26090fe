// A joint: a Bullet constraint between two bodies named by the patch (or a body and the
// world), made while both are in the same physics world, breaking past an impulse.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "kovhost/companions/box.hpp"
#include "kovhost/library/library_object.hpp"

class btTypedConstraint;

namespace kov::physics {

class PhysWorld;
class RigidBody;

class Joint : public zel::LibraryObject {
  public:
    explicit Joint(HostObject &box);
    ~Joint() override;

    // Makes the constraint when its bodies are in one world and it has none; takes it away
    // when they no longer are. Bodies call it for every joint as they come and go.
    void refresh();
    // Takes the constraint away now: body is about to leave its world (null: any).
    void drop_for(const RigidBody *body);
    // After each step of the world it is in: "broken" once, when it has just broken.
    void after_step();
    PhysWorld *world() const { return world_; }
    // The constraint, while it is in a world.
    btTypedConstraint *constraint() const { return constraint_.get(); }

  protected:
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;

  private:
    void complain(const std::string &text) const;
    void drop();
    std::unique_ptr<btTypedConstraint> make(RigidBody &a, RigidBody *b) const;

    HostObject &box_;
    void *outlet_ = nullptr;  // the box's
    std::unique_ptr<btTypedConstraint> constraint_;
    PhysWorld *world_ = nullptr;
    RigidBody *a_ = nullptr, *b_ = nullptr;  // what the constraint ties, while it exists
    bool broken_ = false;
    bool making_ = false;  // while the box applies its creation arguments
    friend class JointBox;
};

// The box a patch makes: "zel.phys.joint", one outlet.
class JointBox : public companions::CompanionBox {
  public:
    explicit JointBox(std::span<atom> args);
};

// Every joint that exists, in the order they were made.
const std::vector<Joint *> &all_joints();
// Every joint looks again at whether it can be made or must go.
void refresh_joints();

}  // namespace kov::physics
