// A GL window's first frames against the bare floor of what they must do: make a framebuffer of
// the window's size and clear it. n worlds of 64 x 48 are made on gl and drawn round after round
// (a frame of every world, then the device waited for); each of the first two rounds, per world,
// against n bare framebuffers made and cleared in a context of their own, per framebuffer, in
// the same iteration. later_ns: a steady round (rounds 8-15), per world, for scale.
// Argument 2: 0 = the worlds draw nothing (an off-screen window only erased and never read needs
// no device buffer); 1 = each draws a plane with the depth test, so that its window's buffer is
// made on the device with a depth buffer in its first frame; first_less_later is then the
// first round less a steady one (what making the buffer adds), against the floor.
#include <memory>
#include <string>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/render/gl/floors/bare_framebuffers.hpp"
#include "kovhost/scene/shape.hpp"
#include "kovhost/sched/sched.hpp"

namespace {

using kov::bench::median;
using kov::companions::RendererKind;
using kov::companions::use_renderer;
using kov::render::gl::floors::BareFramebuffers;
using kov::render::gl::floors::wait_for_current_device;

// n worlds of 64 x 48, each named and, when drawn, with a plane drawing into it.
class NamedWorlds {
  public:
    NamedWorlds(long n, bool drawn) {
        for (long i = 0; i < n; ++i) {
            const std::string name = "first_frames_" + std::to_string(i);
            worlds_.push_back(kov::bench::make_world(name + " @size 64 48"));
            if (!drawn) continue;
            auto s = std::make_unique<kov::scene::Shape>(gensym(name.c_str()));
            atom plane = kov::bench::sym("plane");
            s->attr_set(gensym("shape"), {&plane, 1});
            std::vector<atom> half(3, kov::bench::num(0.5));
            s->attr_set(gensym("scale"), half);
            shapes_.push_back(std::move(s));
        }
    }
    ~NamedWorlds() {
        shapes_.clear();
        for (auto it = worlds_.rbegin(); it != worlds_.rend(); ++it) kov::bench::free_world(*it);
    }
    const std::vector<void *> &all() const { return worlds_; }

  private:
    std::vector<void *> worlds_;
    std::vector<std::unique_ptr<kov::scene::Shape>> shapes_;
};

void GlFirstFrames(benchmark::State &state) {
    kov::bench::start_host();
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    BareFramebuffers bare;
    if (!bare.error().empty()) {
        state.SkipWithError(bare.error().c_str());
        use_renderer(RendererKind::raster);
        return;
    }
    const long n = kov::bench::smoke_cap(state.range(0));
    const bool drawn = state.range(1) != 0;
    symbol *draw = gensym("draw");
    constexpr int kLaterFrom = 8, kLaterTo = 16;
    std::vector<double> round0, round1, later, floors;
    for (auto _ : state) {
        floors.push_back(kov::bench::ns_per_call([&] { bare.make_and_clear(int(n), 64, 48); }, 1) /
                         double(n));
        bare.release();
        NamedWorlds worlds(n, drawn);
        auto round = [&] {
            for (void *w : worlds.all()) typedmess(w, draw, 0, nullptr);
            kov::sched::run_idle();
            wait_for_current_device();
        };
        std::vector<double> these;
        for (int r = 0; r < kLaterTo; ++r) {
            const double ns = kov::bench::ns_per_call(round, 1) / double(n);
            if (r == 0) round0.push_back(ns);
            if (r == 1) round1.push_back(ns);
            if (r >= kLaterFrom) these.push_back(ns);
        }
        later.push_back(median(these));
        state.SetIterationTime(round0.back() * double(n) * 1e-9);
    }
    kov::bench::report(state, median(round0), median(floors));
    state.counters["ratio_round1"] = median(round1) / median(floors);
    state.counters["later_ns"] = median(later);
    state.counters["first_less_later"] = (median(round0) - median(later)) / median(floors);
    use_renderer(RendererKind::raster);
}

BENCHMARK(GlFirstFrames)->Args({1000, 0})->Args({1000, 1})->Iterations(7)->UseManualTime();

}  // namespace
