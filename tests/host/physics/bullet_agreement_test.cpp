// A body moves in kovhost exactly as the same scene built with direct Bullet calls: the
// physics world adds nothing of its own to what Bullet computes.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/host/physics/physics_scripts.hpp"

namespace kov::test::physics {
namespace {

using cli::testing::run_script;

// A sphere of radius 1 dropped from y 10 onto a static plane at y 0, in a world built as a
// Bullet user would build it; one stepSimulation per frame, as kovhost steps.
class DirectScene {
  public:
    DirectScene() {
        world_.setGravity(btVector3(0, -9.81f, 0));
        add(plane_shape_, 0, btVector3(0, 0, 0));
        ball_ = add(sphere_shape_, 1, btVector3(0, 10, 0));
    }
    ~DirectScene() {
        for (auto &b : bodies_) world_.removeRigidBody(b.get());
    }
    void step() { world_.stepSimulation(1.0f / 60.0f, 10, 1.0f / 60.0f); }
    btVector3 ball() const { return ball_->getWorldTransform().getOrigin(); }

  private:
    btRigidBody *add(btCollisionShape &shape, float mass, const btVector3 &at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape.calculateLocalInertia(mass, inertia);
        motions_.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        bodies_.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, motions_.back().get(), &shape, inertia)));
        world_.addRigidBody(bodies_.back().get());
        return bodies_.back().get();
    }

    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};
    btStaticPlaneShape plane_shape_{btVector3(0, 1, 0), 0};
    btSphereShape sphere_shape_{1};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
    btRigidBody *ball_ = nullptr;
};

TEST(BulletAgreement, EveryStepOfAFallAndItsLandingIsBulletsOwn) {
    auto r = run_script(
        kWorld +
            "send w sendphys maxsubsteps 10\n"
            "new ground zel.phys.rigidbody @worldname p @shape plane\n"
            "new ball zel.phys.rigidbody @worldname p @shape sphere @size 1 @position 0 10 0 @report 1\n"
            "send w 1\n"
            "run 2600ms\n",
        "--renderer raster");
    ASSERT_EQ(r.status, 0) << r.err;
    auto reported = positions_of(r.out, "ball");
    // The first frame starts the clock (nothing has elapsed yet): report k follows k steps.
    ASSERT_GE(reported.size(), 151u);
    DirectScene direct;
    for (size_t k = 0; k <= 150; ++k) {
        // kovhost prints each float in its shortest form, which reads back as the same float:
        // equal, not near. Both sides run the same calls in the same order.
        const btVector3 want = direct.ball();
        for (int axis = 0; axis < 3; ++axis)
            ASSERT_EQ(float(reported[k][axis]), want[axis]) << "step " << k << " axis " << axis;
        direct.step();
    }
    // It fell and came to rest on the plane within those 2.5 s: the comparison covers both.
    EXPECT_LT(reported[150][1], 1.05);
}

}  // namespace
}  // namespace kov::test::physics
