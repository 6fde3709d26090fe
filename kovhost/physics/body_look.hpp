// How a body is seen: a zel.gl.shape of its kind and size, drawn in its physics world's
// drawing context where the simulation has put it.
#pragma once

#include <memory>

#include "kovhost/scene/shape.hpp"

class btTransform;

namespace kov::physics {

class RigidBody;

class BodyLook {
  public:
    // The shape goes once the body no longer draws (@draw 0) or has no world to draw in.
    void update(const RigidBody &body, symbol *context, const btTransform &where);
    void clear() { shape_.reset(); }
    scene::Shape *shape() const { return shape_.get(); }

  private:
    void set(symbol *name, std::initializer_list<atom> value);
    std::unique_ptr<scene::Shape> shape_;
    // What it last copied from the body, and read each frame without looking it up again.
    uint64_t seen_version_ = ~uint64_t(0);  // the body's attributes
    bool turn_up_ = false;                  // a plane, drawn from a shape facing +z
    symbol *context_ = nullptr;             // the shape's drawto
};

}  // namespace kov::physics
