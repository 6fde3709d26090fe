// From a window pixel back through the camera, the scene node's view and the draw list's
// projection to a ray among the bodies.
#include "kovhost/physics/pick.hpp"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/mouse.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/physics/rigid_body.hpp"
#include "kovhost/render/view.hpp"

namespace kov::physics {

using namespace zel;

namespace {

using Mat = std::array<std::array<double, 4>, 4>;  // [row][column]

// The inverse of m by Gauss-Jordan elimination with the largest pivot; none when singular
// (a camera looking along its own up, a scene scaled to nothing).
std::optional<Mat> inverse(const render::Mat4 &m) {
    Mat a{}, inv{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[size_t(r)][size_t(c)] = m.at(r, c);
            inv[size_t(r)][size_t(c)] = r == c ? 1 : 0;
        }
    for (size_t col = 0; col < 4; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-12) return std::nullopt;
        std::swap(a[col], a[pivot]);
        std::swap(inv[col], inv[pivot]);
        const double d = a[col][col];
        for (size_t c = 0; c < 4; ++c) a[col][c] /= d, inv[col][c] /= d;
        for (size_t r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            for (size_t c = 0; c < 4; ++c) a[r][c] -= f * a[col][c], inv[r][c] -= f * inv[col][c];
        }
    }
    return inv;
}

std::optional<btVector3> unproject(const Mat &inv, double x, double y, double z) {
    const double in[4] = {x, y, z, 1};
    double out[4] = {0, 0, 0, 0};
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c) out[r] += inv[r][c] * in[c];
    if (std::fabs(out[3]) < 1e-12) return std::nullopt;
    return btVector3(btScalar(out[0] / out[3]), btScalar(out[1] / out[3]), btScalar(out[2] / out[3]));
}

// Whether a hit on body is on what is drawn of it: a plane is drawn as a square size[0] from
// its centre each way, though it collides everywhere.
bool on_drawn_part(const RigidBody &body, const btVector3 &point) {
    if (body.get_sym(S<"shape">()) != S<"plane">()) return true;
    const btVector3 local = body.bullet().getWorldTransform().invXform(point);
    const double half = body.get_float(S<"size">(), 0);
    return std::fabs(local.x()) <= half && std::fabs(local.z()) <= half;
}

}  // namespace

std::optional<Ray> ray_through(symbol *context, double x, double y) {
    companions::Window *window = companions::window_of_context(context);
    if (window == nullptr) return std::nullopt;
    const companions::Geometry g = window->geometry();
    render::Camera camera;
    render::View view;
    int width = int(g.width), height = int(g.height);
    if (auto *node = find_registered_as<companions::Node>(context)) {
        camera = node->camera();
        view = node->view();
        // A capture of its own size is shown stretched over the window.
        if (zel::Texture *t = node->capture_texture()) width = t->width(), height = t->height();
    }
    if (g.width <= 0 || g.height <= 0 || width <= 0 || height <= 0) return std::nullopt;
    const float aspect = float(width) / float(height);
    const std::optional<Mat> inv = inverse(render::projection_matrix(camera, aspect) *
                                           render::view_matrix(camera) * render::scene_transform(view));
    if (!inv) return std::nullopt;
    // Through the middle of the pixel, where the renderers sample it.
    const double nx = (x + 0.5) / double(g.width) * 2 - 1, ny = 1 - (y + 0.5) / double(g.height) * 2;
    std::optional<btVector3> from = unproject(*inv, nx, ny, -1), to = unproject(*inv, nx, ny, 1);
    if (!from || !to) return std::nullopt;
    return Ray{*from, *to};
}

std::optional<Hit> first_hit(btDiscreteDynamicsWorld &world, const Ray &ray) {
    // Bodies placed by the patch since the last step are met where they are now.
    world.updateAabbs();
    btCollisionWorld::AllHitsRayResultCallback hits(ray.from, ray.to);
    world.rayTest(ray.from, ray.to, hits);
    std::optional<Hit> best;
    btScalar nearest = 2;
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i) {
        auto *body = static_cast<RigidBody *>(hits.m_collisionObjects[i]->getUserPointer());
        if (body == nullptr || hits.m_hitFractions[i] >= nearest) continue;
        if (!on_drawn_part(*body, hits.m_hitPointWorld[i])) continue;
        nearest = hits.m_hitFractions[i];
        best = Hit{body, hits.m_hitPointWorld[i]};
    }
    return best;
}

}  // namespace kov::physics
