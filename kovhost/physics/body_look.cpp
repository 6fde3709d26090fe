// A body's shape: the scene's mesh for its kind, scaled to its size and moved with it.
#include "kovhost/physics/body_look.hpp"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/physics/rigid_body.hpp"

namespace kov::physics {

using namespace zel;

namespace {

// The scene's meshes fit the cube from -1 to 1 with round shapes along y, as Bullet's are; a
// body's shape is its kind scaled to its size. A capsule keeps its length and radius, its ends
// stretched to fit; a plane (the scene's faces +z) is turned to face +y and drawn size[0] wide.
// Flat faces are drawn with the fewest columns and rows a shape takes: lit by one direction,
// a face split finer looks the same and costs a hundred times the triangles.
struct Fit {
    const char *kind;
    float scale[3];
    bool turn_up;
    bool flat;
};
Fit fit(std::string_view kind, const float s[3]) {
    if (kind == "sphere") return {"sphere", {s[0], s[0], s[0]}, false, false};
    if (kind == "capsule") return {"capsule", {2 * s[0], s[1] / 2 + s[0], 2 * s[0]}, false, false};
    if (kind == "cylinder") return {"cylinder", {s[0], s[1] / 2, s[0]}, false, false};
    if (kind == "cone") return {"cone", {s[0], s[1] / 2, s[0]}, false, false};
    if (kind == "plane") return {"plane", {s[0], s[0], 1}, true, true};
    return {"cube", {s[0], s[1], s[2]}, false, true};
}
constexpr long kFlatDim = 2, kRoundDim = 20;

}  // namespace

void BodyLook::set(symbol *name, std::initializer_list<atom> value) {
    std::vector<atom> v(value);
    shape_->attr_set(name, v);
}

void BodyLook::update(const RigidBody &body, symbol *context, const btTransform &where) {
    if (!body.draws() || context == nullptr || context == _zel_sym_nothing) {
        shape_.reset();
        return;
    }
    if (!shape_) {
        shape_ = std::make_unique<scene::Shape>(context);
        set_host_owned(*shape_);
        // Lit from above and in front, so a box's faces read as faces.
        set(S<"lighting">(), {long_atom(1)});
        set(S<"light_direction">(), {float_atom(0.32), float_atom(0.84), float_atom(0.44)});
        seen_version_ = ~uint64_t(0);
        context_ = context;
    }
    if (body.attributes_version() != seen_version_) {
        float size[3];
        body.get_floats(S<"size">(), size, 3);
        const Fit f = fit(body.get_sym(S<"shape">())->s_name, size);
        set(S<"shape">(), {sym_atom(gensym(f.kind))});
        const long dim = f.flat ? kFlatDim : kRoundDim;
        set(S<"dim">(), {long_atom(dim), long_atom(dim)});
        set(S<"scale">(), {float_atom(f.scale[0]), float_atom(f.scale[1]), float_atom(f.scale[2])});
        float c[4];
        body.get_floats(S<"color">(), c, 4);
        set(S<"color">(), {float_atom(c[0]), float_atom(c[1]), float_atom(c[2]), float_atom(c[3])});
        set(S<"texture">(), {sym_atom(body.get_sym(S<"texture">()))});
        turn_up_ = f.turn_up;
        seen_version_ = body.attributes_version();
    }
    if (context != context_) {
        set(S<"drawto">(), {sym_atom(context)});
        context_ = context;
    }
    btQuaternion q = where.getRotation();
    if (turn_up_) q = q * btQuaternion(btVector3(1, 0, 0), -SIMD_HALF_PI);
    const btVector3 &o = where.getOrigin();
    // Stored, not set: the position and turn change every frame, and the shape reads them as
    // it draws. From arrays, so that a frame of drawn bodies allocates nothing.
    const atom position[3] = {float_atom(o.x()), float_atom(o.y()), float_atom(o.z())};
    const atom turn[4] = {float_atom(q.x()), float_atom(q.y()), float_atom(q.z()), float_atom(q.w())};
    shape_->store(S<"position">(), std::span<const atom>(position));
    shape_->store(S<"quat">(), std::span<const atom>(turn));
}

}  // namespace kov::physics
