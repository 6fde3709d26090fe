// Bodies drawn. 1,000 bodies in a world's frame against 1,000 plain shapes of the same kind,
// size, place and light in another world's frame, each frame read back: what a drawn body adds
// to a shape is being moved to where the step left it (the step itself, by no time here, is
// the physics step benchmark's). And 10,000 boxes landing on a plane, a frame each 1/60 s of
// virtual time (one fixed step, then the draw): frames per second against the same scene
// stepped by direct Bullet calls and drawn as one draw list built straight from Bullet's
// transforms, on the raster and on gl.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bullet_boxes.hpp"
#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/view.hpp"
#include "kovhost/scene/shape.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::bench {
namespace {

using companions::RendererKind;
using companions::use_renderer;

constexpr int kWidth = 320, kHeight = 240;
// What a drawn body's shape is lit with.
constexpr double kLight[3] = {0.32, 0.84, 0.44};

void set(void *box, const char *attr, std::vector<atom> v) {
    object_attr_setvalueof(box, gensym(attr), long(v.size()), v.data());
}
void set(zel::LibraryObject &o, const char *attr, std::vector<atom> v) {
    o.attr_set(gensym(attr), v);
}

// A world for count bodies or shapes, its frames read back into a matrix.
void *world(const std::string &name, const std::string &physics) {
    return make_world(
        name + " @size 320 240 @output_matrix 1 @matrix_mode_async 0 @enable 0 @phys_worldname " + physics);
}

bool gl_or_skip(benchmark::State &state) {
    if (state.range(0) == 0) return true;
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return false;
    }
    return true;
}

// Box i of a grid 40 wide and 25 high, a metre apart, across the view of a world scaled by
// 0.065; half a box is 0.35 m.
constexpr float kGridHalf = 0.35f;
btVector3 grid_place(long i) {
    return {float(i % 40) - 19.5f, float(i / 40 % 25) - 12, 0};
}

// Arguments: 0 raster, 1 gl.
void BodiesDrawnAgainstShapes(benchmark::State &state) {
    start_host();
    if (!gl_or_skip(state)) return;
    const long n = smoke_cap(1000, 20);
    void *bodies_world = world("bodies_scene", "bodies_p");
    void *shapes_world = world("shapes_scene", "shapes_p");
    for (void *w : {bodies_world, shapes_world}) set(w, "scale", {num(0.065), num(0.065), num(0.065)});
    std::vector<void *> bodies;
    std::vector<std::unique_ptr<scene::Shape>> shapes;
    for (long i = 0; i < n; ++i) {
        const btVector3 p = grid_place(i);
        std::vector<atom> args = {sym("@worldname"), sym("bodies_p"), sym("@position"), num(p.x()),
                                  num(p.y()),        num(p.z()),      sym("@size"),     num(kGridHalf),
                                  num(kGridHalf),    num(kGridHalf)};
        bodies.push_back(make_box("zel.phys.rigidbody", args));
        auto s = std::make_unique<scene::Shape>(gensym("shapes_scene"));
        set(*s, "shape", {sym("cube")});
        set(*s, "dim", {num(2), num(2)});  // as a body's box is drawn
        set(*s, "position", {num(p.x()), num(p.y()), num(p.z())});
        set(*s, "scale", {num(kGridHalf), num(kGridHalf), num(kGridHalf)});
        set(*s, "lighting", {num(1)});
        set(*s, "light_direction", {num(kLight[0]), num(kLight[1]), num(kLight[2])});
        shapes.push_back(std::move(s));
    }
    idle();
    symbol *draw = gensym("draw");
    auto run_case = [&] { send_and_idle(bodies_world, draw); };
    auto run_floor = [&] { send_and_idle(shapes_world, draw); };
    for (int i = 0; i < 3; ++i) run_case(), run_floor();  // warm-up: buffers, shaders, arming
    against_floor(state, smoke() ? 1 : 10, run_case, run_floor);
    shapes.clear();
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) destroy_object(*it, "bench");
    free_world(shapes_world);
    free_world(bodies_world);
    use_renderer(RendererKind::raster);
}
BENCHMARK(BodiesDrawnAgainstShapes)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 10,000 boxes of half a metre in a grid 100 by 100, 1.2 m apart, dropped from 0.1 m above the
// plane, seen from above at 40 degrees in a world scaled by 0.02.
constexpr float kTenHalf = 0.5f;
constexpr double kTenScale = 0.02;
btVector3 ten_place(long i) {
    return {float(i % 100) * 1.2f - 59.4f, 0.6f, float(i / 100) * 1.2f - 59.4f};
}

// The floor's frame: the boxes as one draw list from Bullet's transforms, seen as the world
// sees them, drawn by the renderer in use and read back.
class BareBoxesFrame {
  public:
    BareBoxesFrame()
        : cube_(gensym("bench_nowhere")), target_(kWidth, kHeight), out_(size_t(kWidth * kHeight * 4)) {
        set(cube_, "shape", {sym("cube")});
        set(cube_, "dim", {num(2), num(2)});
        set(cube_, "lighting", {num(1)});
        set(cube_, "light_direction", {num(kLight[0]), num(kLight[1]), num(kLight[2])});
        view_.rotation = render::from_euler_xyz(40, 0, 0);
        for (double &s : view_.scale) s = kTenScale;
    }
    void draw(const BulletBoxes &scene) {
        list_.begin(kWidth, kHeight, zel::Rgba{51, 51, 51, 255}, {}, render::scene_transform(view_));
        const std::span<const render::Vertex> mesh = cube_.triangles();
        render::DrawItem item = cube_.item();
        for (size_t i = 1; i < scene.bodies().size(); ++i) {
            const btTransform &t = scene.bodies()[i]->getWorldTransform();
            const btVector3 &o = t.getOrigin();
            const btQuaternion q = t.getRotation();
            item.model = render::translation(o.x(), o.y(), o.z()) *
                         render::rotation(q.x(), q.y(), q.z(), q.w()) *
                         render::scaling(kTenHalf, kTenHalf, kTenHalf);
            list_.add(item, mesh);
        }
        companions::renderer().draw(target_, list_);
        target_.read_into(out_.data());
    }

  private:
    scene::Shape cube_;
    render::View view_;
    render::DrawList list_;
    zel::Surface target_;
    std::vector<uint8_t> out_;
};

// Arguments: 0 raster, 1 gl.
void TenThousandBodiesFrame(benchmark::State &state) {
    start_host();
    if (!gl_or_skip(state)) return;
    const long n = smoke_cap(10000, 100);
    void *w = world("ten_scene", "ten_p");
    set(w, "scale", {num(kTenScale), num(kTenScale), num(kTenScale)});
    set(w, "rotatexyz", {num(40), num(0), num(0)});
    std::vector<void *> boxes;
    std::vector<atom> ground = {sym("@worldname"), sym("ten_p"), sym("@shape"),
                                sym("plane"),      sym("@draw"), num(0)};
    boxes.push_back(make_box("zel.phys.rigidbody", ground));
    for (long i = 0; i < n; ++i) {
        const btVector3 p = ten_place(i);
        std::vector<atom> args = {sym("@worldname"), sym("ten_p"), sym("@position"), num(p.x()),
                                  num(p.y()),        num(p.z()),   sym("@size"),     num(kTenHalf),
                                  num(kTenHalf),     num(kTenHalf)};
        boxes.push_back(make_box("zel.phys.rigidbody", args));
    }
    idle();
    BulletBoxes direct(n, kTenHalf, ten_place);
    BareBoxesFrame bare;
    symbol *draw = gensym("draw");
    auto run_case = [&] {
        sched::run_for(1000.0 / 60.0);
        send_and_idle(w, draw);
    };
    auto run_floor = [&] {
        direct.step();
        bare.draw(direct);
    };
    // The world's first frames arm its physics world and start its count of time.
    for (int i = 0; i < 2; ++i) run_case(), run_floor();
    against_floor(state, 1, run_case, run_floor);
    state.counters["case_fps"] = 1e9 / state.counters["case_ns"];
    state.counters["floor_fps"] = 1e9 / state.counters["floor_ns"];
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) destroy_object(*it, "bench");
    free_world(w);
    use_renderer(RendererKind::raster);
}
BENCHMARK(TenThousandBodiesFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kov::bench
