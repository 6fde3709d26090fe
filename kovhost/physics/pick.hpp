// Picking: a window pixel turned back into the scene its drawing context shows (a ray from the
// camera through that pixel, in the coordinates bodies are placed in), and the body it meets
// first.
#pragma once

#include <LinearMath/btVector3.h>

#include <optional>

#include "kov/kov_types.h"

class btDiscreteDynamicsWorld;

namespace kov::physics {

class RigidBody;

struct Ray {
    btVector3 from, to;  // on the near and the far clipping planes
};

// The ray through window pixel (x, y) ((0, 0) the top-left pixel) of the window that shows
// context, seen as its last frame was: the scene node's camera and turn, or the flat view of
// a window drawn into directly. None when no window shows context.
std::optional<Ray> ray_through(symbol *context, double x, double y);

struct Hit {
    RigidBody *body = nullptr;
    btVector3 point;  // where the ray meets it
};
// The body the ray meets first, as it is drawn: a plane counts only within its drawn square.
std::optional<Hit> first_hit(btDiscreteDynamicsWorld &world, const Ray &ray);

}  // namespace kov::physics
