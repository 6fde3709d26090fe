// The physics classes the host supplies, registered from one table: the physics world the
// plug-in makes (library-side and as a box) and the boxes a patch makes.
#include <memory>
#include <span>

#include "kov/companions.h"
#include "kovhost/companions/box.hpp"
#include "kovhost/physics/joint.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "kovhost/physics/rigid_body.hpp"

namespace kov::physics {

namespace {

struct PhysicsClass {
    const char *library_class;  // null: made only as a box
    const char *box_class;
    LibraryFactory make_library;
    BoxFactory make_box;
};

std::unique_ptr<NativeObject> world_from_slots(const Slots &slots) {
    return std::make_unique<PhysWorld>(static_cast<symbol *>(slots[0]));
}
std::unique_ptr<NativeObject> world_box(std::span<atom> args) {
    return std::make_unique<companions::CompanionBox>(
        KOV_BOX_PHYS_WORLD, std::make_unique<PhysWorld>(companions::first_symbol(args)));
}
std::unique_ptr<NativeObject> body_box(std::span<atom> args) {
    return std::make_unique<RigidBodyBox>(args);
}
std::unique_ptr<NativeObject> joint_box(std::span<atom> args) {
    return std::make_unique<JointBox>(args);
}

const PhysicsClass kClasses[] = {
    {ZEL_CLASS_PHYS_WORLD, KOV_BOX_PHYS_WORLD, world_from_slots, world_box},
    {nullptr, "zel.phys.rigidbody", nullptr, body_box},
    {nullptr, "zel.phys.joint", nullptr, joint_box},
};

[[maybe_unused]] const bool registered = [] {
    for (const PhysicsClass &c : kClasses) {
        if (c.library_class != nullptr) register_native_library_class(c.library_class, c.make_library);
        register_native_box_class(c.box_class, c.make_box);
    }
    return true;
}();

}  // namespace
}  // namespace kov::physics
