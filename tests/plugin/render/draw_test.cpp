// The draw cycle: the order of a frame, drawbang, the error object, physics arming, and
// the two ways a frame starts.
#include <string>

#include "kovhost/companions/window.hpp"
#include "kovhost/library/error_object.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "tests/support/renderers.hpp"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

using companions::window_of;
using physics::phys_world_of;

class Draw : public WorldTest {
  protected:
    // Watches the middle outlet's bangs: what the window's back buffer held, which
    // object was the error object and which context it ran in, at each bang.
    struct BangWatch {
        explicit BangWatch(void *box) {
            id = add_outlet_probe([this, box](HostObject &o, int k, symbol *, std::span<const atom>) {
                if (o.handle() != box || k != 1) return;
                back_pixel.push_back(window_of(window())->back().pixel(0, 0));
                error_object.push_back(zel::error_object());
                context.push_back(sched::current_context());
            });
        }
        ~BangWatch() { remove_outlet_probe(id); }
        int id;
        std::vector<zel::Rgba> back_pixel;
        std::vector<HostObject *> error_object;
        std::vector<sched::Context> context;
    };
};

// The frame's order, with the erase checked on the pixels of each renderer.
class DrawOnRenderers : public Draw, public ::testing::WithParamInterface<companions::RendererKind> {};

TEST_P(DrawOnRenderers, EraseThenPrerenderBangThenSwapThenOutput) {
    RendererInUse renderer(GetParam());
    void *w = make_world({A("@output_texture"), A(1), A("@erase_color"), A(1.0), A(0.0), A(0.0), A(1.0)});
    BangWatch watch(w);
    trace::clear();
    send(w, "bang");
    idle();
    const std::string r = tn(render());
    EXPECT_TRUE(traced_in_order({"~ w <- draw", tn(phys()) + " <- forcecheck", r + " <- erase", "~ w.1: bang",
                                 r + " <- drawswap", "~ w notify swap from *", "~ w.0: zel_gl_texture *"}));
    // The renderer had already erased with the world's erase colour when the bang left.
    ASSERT_EQ(watch.back_pixel.size(), 1u);
    EXPECT_EQ(watch.back_pixel[0], (zel::Rgba{255, 0, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(Renderers, DrawOnRenderers, ::testing::ValuesIn(kRenderers), renderer_name);

TEST_F(Draw, DrawbangDecidesWhereTheMiddleOutletBangs) {
    struct Case {
        const char *drawbang;
        std::vector<std::string> order;  // the bang's place among the frame's lines
        size_t bangs;
    };
    const Case cases[] = {
        {"prerender", {"<- erase", "~ w.1: bang", "<- drawswap", "~ w.0: zel_gl_texture *"}, 1},
        {"postrender", {"<- erase", "<- drawswap", "~ w.1: bang", "~ w.0: zel_gl_texture *"}, 1},
        {"sometimes", {"<- erase", "<- drawswap", "~ w.0: zel_gl_texture *"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drawbang);
        void *w = make_world({A("@output_texture"), A(1)});
        set_attr(w, "drawbang", {A(c.drawbang)});
        trace::clear();
        send(w, "draw");
        idle();
        std::vector<std::string> order;
        for (const std::string &line : c.order)
            order.push_back(line.rfind("<- ", 0) == 0 ? tn(render()) + " " + line : line);
        EXPECT_TRUE(traced_in_order(order));
        EXPECT_EQ(traced("~ w.1: bang").size(), c.bangs);
        EXPECT_EQ(traced("~ w.0: zel_gl_texture").size(), 1u);
        free_box(w);
    }
}

// Freed from low by whatever its prerender bang reaches, in the middle of its own draw: the
// frame runs to its end on a live record and the free follows on main (the sanitizer builds
// check that nothing of the freed world is read); the clock that drives frames stops with it.
TEST_F(Draw, AWorldFreedDuringItsOwnDrawFinishesTheFrameFirst) {
    void *w = make_world({A("@output_texture"), A(1), A("@drawbang"), A("prerender")});
    std::vector<sched::Context> freed_from;
    const int id = add_outlet_probe([&](HostObject &o, int k, symbol *, std::span<const atom>) {
        if (o.handle() != w || k != 1 || !freed_from.empty()) return;
        freed_from.push_back(sched::current_context());
        freeobject(w);
    });
    const std::string r = tn(render());
    set_attr(w, "enable", {A(1)});
    trace::clear();
    sched::run_for(100);
    remove_outlet_probe(id);
    EXPECT_EQ(freed_from, std::vector<sched::Context>{sched::Context::low});
    EXPECT_EQ(find_live(w), nullptr);
    EXPECT_TRUE(traced_in_order({"~ w.1: bang", r + " <- drawswap", "~ w.0: zel_gl_texture *", "~ w freed"}));
    EXPECT_EQ(traced("~ w.1: bang").size(), 1u) << "no frame after the free";
    EXPECT_EQ(sched::take_violations(),
              std::vector<std::string>{"free under its own call: freeobject given w while its queue "
                                       "element runs; freed once it returns"});
    sched::run_for(100);  // the run goes on
}

TEST_F(Draw, TheInstanceIsTheErrorObjectForTheFrameOnly) {
    void *w = make_world();
    BangWatch watch(w);
    EXPECT_EQ(zel::error_object(), nullptr);
    send(w, "bang");
    idle();
    ASSERT_EQ(watch.error_object.size(), 1u);
    EXPECT_EQ(watch.error_object[0], find_live(w));
    EXPECT_EQ(zel::error_object(), nullptr);
}

TEST_F(Draw, EachBangOrDrawIsOneFrameWhetherOrNotEnabled) {
    void *w = make_world();
    OutletRecorder out(w);
    const std::string win = "~ w notify swap";
    for (const char *selector : {"bang", "draw"}) {
        SCOPED_TRACE(selector);
        trace::clear();
        out.clear();
        send(w, selector);
        idle();
        EXPECT_EQ(out.lines(), std::vector<std::string>{"1: bang"});
        EXPECT_EQ(traced(win).size(), 1u);
    }
    // With arguments, draw is still one plain frame.
    trace::clear();
    out.clear();
    send(w, "draw", {A(1), A(2), A(3)});
    idle();
    EXPECT_EQ(out.lines(), std::vector<std::string>{"1: bang"});
    EXPECT_EQ(traced(win).size(), 1u);
}

TEST_F(Draw, PhysicsIsArmedByTheFirstNonNullAnswerOnly) {
    void *w = make_world();
    auto *physics = phys_world_of(phys());
    const std::string enable_on = tn(phys()) + ".enable = 1";
    physics->force_null_answer(true);
    trace::clear();
    for (int i = 0; i < 3; ++i) send(w, "draw");
    idle();
    EXPECT_EQ(physics->forcecheck_count(), 3);  // asked again on every frame
    EXPECT_TRUE(traced(enable_on).empty());

    physics->force_null_answer(false);
    for (int i = 0; i < 3; ++i) send(w, "draw");
    idle();
    EXPECT_EQ(physics->forcecheck_count(), 4);  // never asked after the first non-null answer
    EXPECT_EQ(traced(enable_on).size(), 1u);
}

TEST_F(Draw, AnInstanceThatNeverDrawsNeverArmsPhysics) {
    make_world();
    sched::run_for(100);
    EXPECT_EQ(phys_world_of(phys())->forcecheck_count(), 0);
    EXPECT_TRUE(traced(tn(phys()) + ".enable = 1").empty());
}

// A bang delivered in the clock context re-sends "draw", which the host runs on low.
TEST_F(Draw, ABangFromTheClockContextStillDrawsOnLow) {
    void *w = make_world();
    BangWatch watch(w);
    sched::Clock *c = sched::clock_create(nullptr, [w] { typedmess(w, gensym("bang"), 0, nullptr); });
    sched::clock_arm(c, 5);
    sched::run_for(10);
    sched::clock_destroy(c);
    ASSERT_EQ(watch.context.size(), 1u);
    EXPECT_EQ(watch.context[0], sched::Context::low);
}

}  // namespace
}  // namespace kov::test
