// The physics benchmarks' floor scene: boxes over a static plane at y 0 in a Bullet world
// built and stepped by direct Bullet calls, as a Bullet user writes it.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <functional>
#include <memory>
#include <vector>

namespace kov::bench {

class BulletBoxes {
  public:
    // n boxes of half-extent half, box i where place(i) says.
    BulletBoxes(long n, float half, const std::function<btVector3(long)> &place)
        : box_(btVector3(half, half, half)) {
        world_.setGravity(btVector3(0, -9.81f, 0));
        add(plane_, 0, btVector3(0, 0, 0));
        for (long i = 0; i < n; ++i) add(box_, 1, place(i));
    }
    ~BulletBoxes() {
        for (auto &b : bodies_) world_.removeRigidBody(b.get());
    }
    BulletBoxes(const BulletBoxes &) = delete;
    BulletBoxes &operator=(const BulletBoxes &) = delete;

    // One frame of 1/60 s, at most five fixed steps of 1/60 s, as the world steps.
    void step() { world_.stepSimulation(1.0f / 60.0f, 5, 1.0f / 60.0f); }
    // The boxes, the plane first.
    const std::vector<std::unique_ptr<btRigidBody>> &bodies() const { return bodies_; }

  private:
    void add(btCollisionShape &shape, float mass, const btVector3 &at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape.calculateLocalInertia(mass, inertia);
        motions_.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        bodies_.push_back(std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(mass, motions_.back().get(), &shape, inertia)));
        world_.addRigidBody(bodies_.back().get());
    }
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_{&dispatcher_, &broadphase_, &solver_, &config_};
    btStaticPlaneShape plane_{btVector3(0, 1, 0), 0};
    btBoxShape box_;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

}  // namespace kov::bench
