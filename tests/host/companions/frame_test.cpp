// Frames through the companions, wired the way the plug-in wires them: the renderer's erase,
// the node drawing the input corner-pin into the window or into its capture texture, the
// output corner-pin, the read-back and the wrapper's copy, all checked on real pixels, with
// the same expected pixels on both renderers.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/object_state.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/physics/phys_world.hpp"
#include "kovhost/sched/sched.hpp"
#include "tests/support/host_fixture.hpp"
#include "tests/support/renderers.hpp"

namespace {

using kov::test::A;
using kov::zel::Matrix;
using kov::zel::PixelView;
using kov::zel::Rgba;

constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGrey{51, 51, 51, 255}, kGreen{0, 255, 0, 255};

void *call(void *x, const char *sel, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr) {
    return zel_object_method_imp(x, gensym(sel), p1, p2, p3, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::vector<uint8_t> cells_of(Matrix *m) {
    return std::vector<uint8_t>(m->data().begin(), m->data().end());
}

void *make_lib(const char *cls, void *p1) {
    return zel_object_new_imp(gensym(cls), p1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void set_color(void *x, std::vector<float> c) {
    object_attr_setfloat_array(x, gensym("erase_color"), long(c.size()), c.data());
}

// Every pixel of a view, row by row, as one letter per colour ('.' for anything else).
std::vector<std::string> picture(PixelView v) {
    std::vector<std::string> rows;
    for (int y = 0; y < v.height; ++y) {
        std::string row;
        for (int x = 0; x < v.width; ++x) {
            Rgba p = v.pixel(x, y);
            row += p == kRed ? 'r' : p == kBlue ? 'b' : p == kGrey ? '-' : p == kGreen ? 'g' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// Records the notifications it hears.
struct Watcher : kov::NativeObject {
    Watcher() : NativeObject("watcher") {}
    void *call_imp(symbol *sel, const kov::Slots &s, bool *understood) override {
        if (sel == gensym("notify")) {
            heard.push_back(static_cast<symbol *>(s[1])->s_name);
            return nullptr;
        }
        return NativeObject::call_imp(sel, s, understood);
    }
    std::vector<std::string> heard;
};

class CompanionsFrame : public kov::test::HostTest,
                        public ::testing::WithParamInterface<kov::companions::RendererKind> {
  protected:
    void *window_box = nullptr, *render = nullptr, *node = nullptr, *input = nullptr, *output = nullptr;
    void *phys = nullptr, *readback = nullptr, *source = nullptr;
    symbol *context = nullptr, *world = nullptr;
    kov::companions::Window *window = nullptr;
    std::optional<kov::test::RendererInUse> renderer_;

    void SetUp() override {
        HostTest::SetUp();
        renderer_.emplace(GetParam());
        window_box = make("zel.window", {A(0), A(0), A(8), A(6)});
        ASSERT_NE(window_box, nullptr);
        window = kov::companions::window_of(window_box);
        context = object_attr_getsym(window_box, _zel_sym_name);
        atom args[2] = {A(context->s_name), A(1)};
        render =
            zel_object_new_imp(gensym("zel_gl_render"), gensym("zel_gl_render"), reinterpret_cast<void *>(2),
                               args, nullptr, nullptr, nullptr, nullptr, nullptr);
        node = make_lib("zel_gl_node", context);
        ASSERT_NE(render, nullptr);
        ASSERT_NE(node, nullptr);
        call(render, "setworldnode", node);
        world = zel_attr_getsym(node, _zel_sym_name);
        input = make_lib("zel_gl_cornerpin", world);
        output = make_lib("zel_gl_cornerpin", context);
        object_attr_setlong(output, gensym("enable"), 0);
        // As the world makes them: no handles drawn, no corners dragged.
        for (void *pin : {input, output}) {
            object_attr_setlong(pin, gensym("drawcorners"), 0);
            object_attr_setlong(pin, gensym("enable_mouse"), 0);
        }
        // Texel for texel, so that every pixel of the pictures below is one of the source's.
        object_attr_setsym(input, gensym("filter"), gensym("nearest"));
        phys = make_lib("zel_phys_world", _zel_sym_nothing);
        object_attr_setsym(phys, gensym("drawto"), world);
        readback = make_lib("zel_gl_asyncread", context);
        set_color(render, {0.2f, 0.2f, 0.2f, 1.0f});

        // A 2 × 1 source: red then blue.
        source = make_lib("zel_matrix", gensym("frame_src"));
        auto *m = dynamic_cast<Matrix *>(kov::from_handle(source, "test"));
        ASSERT_EQ(m->set_rgba(2, 1), KOV_ERR_NONE);
        const uint8_t cells[] = {255, 0, 0, 255, 0, 0, 255, 255};
        std::copy(std::begin(cells), std::end(cells), m->data().begin());
        atom name = A("frame_src");
        call(input, "zel_matrix", _zel_sym_zel_matrix, reinterpret_cast<void *>(1), &name);
        call(render, "make");
    }
    void *another_render() {
        atom args[2] = {A(context->s_name), A(1)};
        return zel_object_new_imp(gensym("zel_gl_render"), gensym("zel_gl_render"),
                                  reinterpret_cast<void *>(2), args, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
    }
    void TearDown() override {
        for (void *x : {render, node, input, output, phys, readback, source})
            if (x != nullptr) zel_object_free(x);
        renderer_.reset();
        HostTest::TearDown();
    }
    void frame() {
        call(render, "erase");
        call(render, "drawswap");
    }
    kov::zel::Texture *capture() { return kov::companions::node_of(node)->capture_texture(); }
};

TEST_P(CompanionsFrame, EraseUsesTheRenderersColourRoundedToBytes) {
    set_color(render, {1.0f, 0.0f, 0.5f, 0.25f});
    object_attr_setlong(input, gensym("enable"), 0);
    frame();
    PixelView front = window->front();
    for (int y = 0; y < front.height; ++y)
        for (int x = 0; x < front.width; ++x) ASSERT_EQ(front.pixel(x, y), (Rgba{255, 0, 128, 64}));
}

TEST_P(CompanionsFrame, SwapTradesTheBuffersSoBackHoldsTheFrameShownBefore) {
    object_attr_setlong(input, gensym("enable"), 0);
    set_color(render, {1.0f, 0.0f, 0.0f, 1.0f});
    frame();
    set_color(render, {0.0f, 0.0f, 1.0f, 1.0f});
    frame();
    EXPECT_EQ(window->front().pixel(0, 0), kBlue);
    EXPECT_EQ(window->back().pixel(0, 0), kRed);
    // An erase with nothing drawn over it still reaches the screen.
    set_color(render, {0.0f, 1.0f, 0.0f, 1.0f});
    frame();
    EXPECT_EQ(picture(window->front())[3], "gggggggg");
}

TEST_P(CompanionsFrame, WithoutCaptureTheNodeDrawsStraightIntoTheWindowLetterboxed) {
    object_attr_setlong(input, gensym("preserve_aspect"), 1);
    Watcher watcher;
    zel_object_attach(context, watcher.handle());
    call(render, "erase");
    EXPECT_EQ(picture(window->front())[0], "........");  // nothing shown before the swap
    call(render, "drawswap");
    zel_object_detach(context, watcher.handle());
    EXPECT_EQ(watcher.heard, (std::vector<std::string>{"swap"}));
    EXPECT_EQ(picture(window->front()), (std::vector<std::string>{"--------", "rrrrbbbb", "rrrrbbbb",
                                                                  "rrrrbbbb", "rrrrbbbb", "--------"}));
    EXPECT_EQ(capture(), nullptr);
}

TEST_P(CompanionsFrame, WhileCapturingTheNodeDrawsIntoItsTextureAndTheOutputShowsIt) {
    object_attr_setlong(node, gensym("capture"), 1);
    set_color(node, {0.0f, 1.0f, 0.0f, 1.0f});
    symbol *out = object_attr_getsym(node, gensym("out_name"));
    ASSERT_NE(capture(), nullptr);
    EXPECT_EQ(zel_object_findregistered(out), capture()->handle());
    // A 1 × 2 source fits 3 × 6 of the 8 × 6 texture, centred (2 columns left, 3 right);
    // the bars keep the node's erase colour.
    auto *m = dynamic_cast<Matrix *>(kov::from_handle(source, "test"));
    m->set_rgba(1, 2);
    const uint8_t cells[] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(std::begin(cells), std::end(cells), m->data().begin());
    object_attr_setlong(input, gensym("preserve_aspect"), 1);

    frame();  // the output corner-pin is off: the window shows only the erase colour
    EXPECT_EQ(picture(window->front())[2], "--------");
    EXPECT_EQ(zel_attr_getlong(capture()->handle(), gensym("width")), 8);
    EXPECT_EQ(picture(capture()->view()), (std::vector<std::string>{"ggrrrggg", "ggrrrggg", "ggrrrggg",
                                                                    "ggbbbggg", "ggbbbggg", "ggbbbggg"}));

    object_attr_setlong(output, gensym("enable"), 1);
    atom tex = A(out->s_name);
    object_method_typed(output, gensym("zel_gl_texture"), 1, &tex, nullptr);
    frame();
    EXPECT_EQ(picture(window->front()), picture(capture()->view()));

    object_attr_setlong(node, gensym("capture"), 0);
    EXPECT_EQ(zel_object_findregistered(out), nullptr);
}

// The window showing the capture is not drawn each frame, but whenever it is read it holds the
// frame last swapped to it: read each frame, or only after several (its old frames then taken
// from the capture as it is drawn anew, not copied).
TEST_P(CompanionsFrame, AWindowShowingTheCaptureHoldsEachFrameAndBackTheOneBefore) {
    object_attr_setlong(node, gensym("capture"), 1);
    object_attr_setlong(input, gensym("enable"), 0);
    object_attr_setlong(output, gensym("enable"), 1);
    atom tex = A(object_attr_getsym(node, gensym("out_name"))->s_name);
    object_method_typed(output, gensym("zel_gl_texture"), 1, &tex, nullptr);
    const std::vector<float> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    for (const auto &c : {red, green, blue}) {
        set_color(node, c);
        frame();
    }
    EXPECT_EQ(window->front().pixel(7, 5), kBlue);
    EXPECT_EQ(window->back().pixel(0, 0), kGreen);
    set_color(node, red);
    frame();
    EXPECT_EQ(window->front().pixel(0, 0), kRed);
    EXPECT_EQ(window->back().pixel(0, 0), kBlue);
    EXPECT_EQ(capture()->view().pixel(0, 0), kRed);
}

TEST_P(CompanionsFrame, CaptureFollowsTheWindowWhileAdaptingElseDim) {
    object_attr_setlong(node, gensym("capture"), 1);
    window->resize(4, 3);
    frame();
    EXPECT_EQ(capture()->width(), 4);
    EXPECT_EQ(capture()->height(), 3);
    atom_long dim[2] = {5, 2};
    zel_attr_setlong(node, gensym("adapt"), 0);
    zel_attr_setlong_array(node, _zel_sym_dim, 2, dim);
    frame();
    EXPECT_EQ(capture()->width(), 5);
    EXPECT_EQ(capture()->height(), 2);
}

TEST_P(CompanionsFrame, ReadBackAndWrapperCopyTheRenderedPixels) {
    object_attr_setlong(node, gensym("capture"), 1);
    frame();
    symbol *out = object_attr_getsym(node, gensym("out_name"));
    const std::span<const uint8_t> all = capture()->pixels();
    const std::vector<uint8_t> pixels(all.begin(), all.end());

    // The read-back hands a frame over at the next draw.
    zel_attr_setsym(readback, gensym("texture"), out);
    call(readback, "draw");
    EXPECT_EQ(zel_attr_getsym(readback, gensym("out_name")), _zel_sym_nothing);
    frame();
    call(readback, "draw");
    symbol *read = zel_attr_getsym(readback, gensym("out_name"));
    auto *m = kov::zel::find_matrix(read);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->info().dimcount, 2);
    EXPECT_EQ(m->info().dim[0], 8);
    EXPECT_EQ(m->info().dim[1], 6);
    EXPECT_EQ(cells_of(m), pixels);
    EXPECT_EQ(picture(m->rgba())[3], "rrrrbbbb");

    // The synchronous road: shape the wrapper's matrix after the texture, then copy.
    void *wrapper = make_lib("zel_matrix_wrapper", zel_symbol_unique());
    void *mx = call(wrapper, "getmatrix");
    matrix_info info{};
    call(mx, "getinfo", &info);
    info.type = _zel_sym_char;
    info.dimcount = 2;
    info.dim[0] = 8;
    info.dim[1] = 6;
    info.planecount = 4;
    call(mx, "setinfo", &info);
    atom tex = A(out->s_name);
    EXPECT_EQ(object_method_typed(mx, gensym("zel_gl_texture"), 1, &tex, nullptr), KOV_ERR_NONE);
    EXPECT_EQ(cells_of(dynamic_cast<Matrix *>(kov::from_handle(mx, "test"))), pixels);
    zel_object_free(wrapper);

    // A texture that has gone names no matrix.
    zel_attr_setsym(readback, gensym("texture"), gensym("no_such_texture"));
    call(readback, "draw");
    EXPECT_EQ(zel_attr_getsym(readback, gensym("out_name")), _zel_sym_nothing);
    EXPECT_EQ(take_console().size(), 1u);
}

// Frame N's pixels arrive with frame N+1's read; none on the first read, and a size change
// starts over.
TEST_P(CompanionsFrame, TheReadBackIsOneFrameLate) {
    object_attr_setlong(node, gensym("capture"), 1);
    object_attr_setlong(input, gensym("enable"), 0);
    symbol *out = object_attr_getsym(node, gensym("out_name"));
    zel_attr_setsym(readback, gensym("texture"), out);
    // What the read-back names after a frame erased with that colour.
    auto frame_read = [&](std::vector<float> colour) -> std::string {
        set_color(node, colour);
        frame();
        call(readback, "draw");
        auto *m = kov::zel::find_matrix(zel_attr_getsym(readback, gensym("out_name")));
        if (m == nullptr) return "none";
        return std::to_string(m->info().dim[0]) + "x" + std::to_string(m->info().dim[1]) + " " +
               picture(m->rgba())[0].substr(0, 1);
    };
    const std::vector<float> red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
    EXPECT_EQ(frame_read(red), "none");
    EXPECT_EQ(frame_read(blue), "8x6 r");
    EXPECT_EQ(frame_read(green), "8x6 b");
    window->resize(4, 3);  // the capture follows the window
    EXPECT_EQ(frame_read(red), "none");
    EXPECT_EQ(frame_read(blue), "4x3 r");
}

// Shaping the matrix to the shape it has keeps its buffer, so a synchronous copy every frame
// reads into the same memory; a new shape gets a new buffer.
TEST_P(CompanionsFrame, TheSynchronousCopyReusesTheMatrixBufferWhileItsShapeHolds) {
    object_attr_setlong(node, gensym("capture"), 1);
    symbol *out = object_attr_getsym(node, gensym("out_name"));
    void *wrapper = make_lib("zel_matrix_wrapper", zel_symbol_unique());
    auto *mx = dynamic_cast<Matrix *>(kov::from_handle(call(wrapper, "getmatrix"), "test"));
    atom tex = A(out->s_name);
    const uint8_t *buffer = nullptr;
    for (int i = 0; i < 3; ++i) {
        frame();
        ASSERT_EQ(mx->shape_like(capture()->width(), capture()->height(), 1), KOV_ERR_NONE);
        if (i == 0) buffer = mx->data().data();
        EXPECT_EQ(mx->data().data(), buffer) << "frame " << i;
        ASSERT_EQ(object_method_typed(mx->handle(), gensym("zel_gl_texture"), 1, &tex, nullptr),
                  KOV_ERR_NONE);
        EXPECT_EQ(picture(mx->rgba())[3], "rrrrbbbb");
    }
    ASSERT_EQ(mx->shape_like(3, 2, 1), KOV_ERR_NONE);
    EXPECT_EQ(mx->data().size(), 3u * 2u * 4u);
    zel_object_free(wrapper);
}

TEST_P(CompanionsFrame, MakeNotifiesInit) {
    Watcher watcher;
    void *fresh = another_render();
    symbol *name = zel_attr_getsym(fresh, _zel_sym_name);
    EXPECT_NE(name, zel_attr_getsym(render, _zel_sym_name));
    zel_object_attach(name, watcher.handle());
    call(fresh, "make");
    zel_object_detach(name, watcher.handle());
    EXPECT_EQ(watcher.heard, (std::vector<std::string>{"init"}));
    zel_object_free(fresh);
}

TEST_P(CompanionsFrame, ForcecheckAnswersOnceTheContextItDrawsIntoExists) {
    object_attr_setsym(phys, gensym("drawto"), gensym("frame_nowhere"));
    EXPECT_EQ(call(phys, "forcecheck"), nullptr);
    object_attr_setsym(phys, gensym("drawto"), world);  // the made renderer's world node
    EXPECT_NE(call(phys, "forcecheck"), nullptr);
    object_attr_setsym(phys, gensym("drawto"), context);
    EXPECT_NE(call(phys, "forcecheck"), nullptr);
    kov::physics::phys_world_of(phys)->force_null_answer(true);
    EXPECT_EQ(call(phys, "forcecheck"), nullptr);
}

// Which contexts exist is gathered once and kept: every change to what a renderer makes must
// show at the next check.
TEST_P(CompanionsFrame, ContextsFollowEveryChangeToWhatTheRenderersMake) {
    auto exists = [&](symbol *name) {
        object_attr_setsym(phys, gensym("drawto"), name);
        return call(phys, "forcecheck") != nullptr;
    };
    ASSERT_TRUE(exists(world));
    ASSERT_TRUE(exists(context));
    // The node renamed: its new name is a context, its old one no longer.
    object_attr_setsym(node, _zel_sym_name, gensym("frame_renamed"));
    EXPECT_TRUE(exists(gensym("frame_renamed")));
    EXPECT_FALSE(exists(world));
    // The renderer drawing elsewhere, then without a node.
    object_attr_setsym(render, gensym("drawto"), gensym("frame_elsewhere"));
    EXPECT_TRUE(exists(gensym("frame_elsewhere")));
    EXPECT_FALSE(exists(context));
    call(render, "setworldnode", nullptr);
    EXPECT_FALSE(exists(gensym("frame_renamed")));
    // Another renderer of the window: not made yet, made, then freed.
    void *fresh = another_render();
    EXPECT_FALSE(exists(context));
    call(fresh, "make");
    EXPECT_TRUE(exists(context));
    zel_object_free(fresh);
    EXPECT_FALSE(exists(context));
}

TEST_P(CompanionsFrame, ErrorsDuringAFrameGoToTheErrorObject) {
    kov::NativeObject reporter("zel.world");
    reporter.set_trace_name("w");
    void *fresh = another_render();
    kov_zel_ob3d_seterrorob(reporter.handle());
    call(fresh, "erase");  // not made yet
    atom gone = A("frame_gone");
    call(input, "zel_matrix", _zel_sym_zel_matrix, reinterpret_cast<void *>(1), &gone);
    call(render, "drawswap");
    kov_zel_ob3d_seterrorob(nullptr);
    zel_object_free(fresh);
    std::vector<std::string> lines = take_console();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("w: zel_gl_render#", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("erase before make"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("w: zel_gl_cornerpin#", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("no matrix or texture named frame_gone"), std::string::npos) << lines[1];
}

}  // namespace

namespace {

TEST_P(CompanionsFrame, CallsFromTheClockAreRefusedAndReported) {
    set_color(render, {1.0f, 0.0f, 0.0f, 1.0f});
    {
        kov::sched::ContextScope clock(kov::sched::Context::clock);
        call(render, "erase");
    }
    std::vector<std::string> violations = kov::sched::take_violations();
    EXPECT_TRUE(std::any_of(violations.begin(), violations.end(), [](const std::string &v) {
        return v.find("zel_gl_render erase") != std::string::npos;
    }));
    EXPECT_NE(window->back().pixel(0, 0), kRed);

    // The window box's own slot calls too.
    auto *box = dynamic_cast<kov::companions::WindowBox *>(kov::find_live(window_box));
    ASSERT_NE(box, nullptr);
    {
        kov::sched::ContextScope clock(kov::sched::Context::clock);
        call(window_box, "replacedumpout", render);
    }
    violations = kov::sched::take_violations();
    EXPECT_TRUE(std::any_of(violations.begin(), violations.end(), [](const std::string &v) {
        return v.find("zel.window replacedumpout") != std::string::npos;
    }));
    EXPECT_EQ(box->dumpout(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Renderers, CompanionsFrame, ::testing::ValuesIn(kov::test::kRenderers),
                         kov::test::renderer_name);

}  // namespace
