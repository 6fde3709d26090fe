// 1,000 lit spheres (zel.gl.shape, dim 20 20) in one 640 x 480 world, a frame drawn and read
// back into a matrix, against the same drawing done bare in the same run: on gl, a bare EGL
// program drawing one static copy of the sphere's mesh 1,000 times (one draw each, the same
// vertex count, transform, lighting and depth test) and reading the frame back; on the raster,
// the raster's own triangle fill of the same draw list, built once beforehand. The gap is
// what the world, the shapes and the draw list add: building the list, and on gl each item's
// state (the meshes stay on the device between frames, as the bare program's one does).
#include <memory>
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/gl/floors/bare_gl_meshes.hpp"
#include "kovhost/render/renderer.hpp"
#include "kovhost/scene/shape.hpp"

namespace {

using kov::companions::RendererKind;
using kov::companions::use_renderer;

constexpr int kWidth = 640, kHeight = 480;
constexpr std::array<float, 3> kLight{0.5f, 1, 0.8f};
constexpr float kAmbient = 0.2f;

void set(kov::zel::LibraryObject &o, const char *name, std::vector<double> values) {
    std::vector<atom> v;
    for (double d : values) v.push_back(kov::zel::float_atom(d));
    o.attr_set(gensym(name), v);
}

// n lit spheres on a grid across the view, drawing into "scene".
std::vector<std::unique_ptr<kov::scene::Shape>> spheres(long n) {
    std::vector<std::unique_ptr<kov::scene::Shape>> out;
    const long columns = 40;
    for (long i = 0; i < n; ++i) {
        auto s = std::make_unique<kov::scene::Shape>(gensym("scene"));
        const double x = -1.3 + 2.6 * double(i % columns) / (columns - 1);
        const double y = -0.95 + 1.9 * double(i / columns) / 24.0;
        set(*s, "position", {x, y, 0});
        set(*s, "scale", {0.04, 0.04, 0.04});
        set(*s, "color", {1, 0.6, 0.3, 1});
        atom on = kov::zel::long_atom(1);
        s->attr_set(gensym("lighting"), {&on, 1});
        set(*s, "light_direction", {kLight[0], kLight[1], kLight[2]});
        out.push_back(std::move(s));
    }
    return out;
}

// The list the world builds for these shapes, built here once.
void list_of(std::vector<std::unique_ptr<kov::scene::Shape>> &shapes, kov::render::DrawList &list) {
    list.begin(kWidth, kHeight, kov::zel::Rgba{0, 0, 0, 255});
    for (auto &s : shapes) s->add_to(list);
}

// Arguments: 0 raster, 1 gl.
void ShapesFrameAgainstBareDrawing(benchmark::State &state) {
    const bool gl = state.range(0) != 0;
    kov::bench::start_host();
    if (gl) {
        if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
            state.SkipWithError(("no OpenGL: " + why).c_str());
            return;
        }
    }
    const long n = kov::bench::smoke_cap(1000, 20);
    void *w = kov::bench::make_world("scene @size 640 480 @output_matrix 1 @matrix_mode_async 0");
    auto shapes = spheres(n);
    kov::render::DrawList list;
    list_of(shapes, list);

    std::unique_ptr<kov::render::gl::floors::BareGlMeshes> bare;
    std::vector<kov::render::gl::floors::BareDraw> draws;
    kov::zel::Surface target(kWidth, kHeight);
    if (gl) {
        std::span<const kov::render::Vertex> mesh = shapes[0]->triangles();
        std::vector<float> positions, normals;
        for (const kov::render::Vertex &v : mesh) {
            positions.insert(positions.end(), v.position.begin(), v.position.end());
            normals.insert(normals.end(), v.normal.begin(), v.normal.end());
        }
        bare = std::make_unique<kov::render::gl::floors::BareGlMeshes>(kWidth, kHeight, positions, normals);
        if (!bare->error().empty()) {
            state.SkipWithError(bare->error().c_str());
            kov::bench::free_world(w);
            use_renderer(RendererKind::raster);
            return;
        }
        for (const kov::render::DrawItem &item : list.items()) {
            const kov::render::Mat4 clip = list.model_to_clip(item), world = list.scene() * item.model;
            draws.push_back({clip.m, world.m});
        }
    }
    symbol *draw = gensym("draw");
    std::vector<uint8_t> out;
    auto run_case = [&] { kov::bench::send_and_idle(w, draw); };
    auto run_floor = [&] {
        if (gl)
            bare->frame(draws, {1, 0.6f, 0.3f, 1}, kLight, kAmbient, out);
        else
            kov::companions::raster_renderer().draw(target, list);
    };
    for (int i = 0; i < 3; ++i) run_case(), run_floor();  // warm-up: buffers, shaders
    kov::bench::against_floor(state, 1, run_case, run_floor);
    size_t vertices = 0;
    for (const kov::render::DrawItem &item : list.items()) vertices += item.count;
    state.counters["triangles"] = double(vertices / 3);
    shapes.clear();
    kov::bench::free_world(w);
    use_renderer(RendererKind::raster);
}

// Building the frame's draw list of 1,000 shapes as the world does (the drawing index looked
// up, each shape adding its item), against the shapes' own work without a list: each working
// out the item it draws (its transform, lighting and state from its attributes). The gap is
// what the list adds: the calls through the index and the items' copies.
void DrawListBuildingAgainstDrawablesOwnWork(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(1000, 20);
    auto shapes = spheres(n);
    kov::render::DrawList list;
    kov::companions::DrawingLookup lookup;
    symbol *scene = gensym("scene");
    auto run_case = [&] {
        kov::companions::build_frame(scene, list, kWidth, kHeight, kov::zel::Rgba{0, 0, 0, 255}, {}, &lookup);
        benchmark::DoNotOptimize(list.items().data());
    };
    auto run_floor = [&] {
        for (auto &s : shapes) {
            kov::render::DrawItem item = s->item();
            benchmark::DoNotOptimize(item);
        }
    };
    for (int i = 0; i < 3; ++i) run_case(), run_floor();  // warm-up: the list's arrays, the meshes
    kov::bench::against_floor(state, 20, run_case, run_floor);
    state.counters["items"] = double(list.items().size());
}

BENCHMARK(DrawListBuildingAgainstDrawablesOwnWork)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(ShapesFrameAgainstBareDrawing)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
