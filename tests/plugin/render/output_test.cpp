// Output modes: the setters' truth tables, enable_cornerpin, the output stage in each form,
// the matrix's shape after a synchronous copy, and getoutputmess.
#include <algorithm>
#include <memory>
#include <string>

#include "kovhost/companions/node.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/texture.hpp"
#include "plugin/world/world_object.h"
#include "tests/support/world_fixture.hpp"

namespace kov::test {
namespace {

using companions::node_of;

class Output : public WorldTest {
  protected:
    static size_t wrappers() {
        size_t n = 0;
        for (HostObject *o : live_objects()) n += o->class_name() == "zel_matrix_wrapper";
        return n;
    }
    static void draw(void *w) {
        typedmess(w, gensym("draw"), 0, nullptr);
        sched::run_idle();
    }
    static std::string sym_attr(void *obj, const char *attr) {
        symbol *s = zel_attr_getsym(obj, gensym(attr));
        return s ? s->s_name : "";
    }
    static zel::Matrix *wrapped_matrix() {
        void *mx = zel_object_method_imp(matrix_wrapper(), gensym("getmatrix"), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr);
        return dynamic_cast<zel::Matrix *>(find_live(mx));
    }
    // getoutputmess's answer as "SELECTOR NAME", or "null".
    static std::string outputmess(void *w) {
        void *arr = object_method_imp(w, gensym("getoutputmess"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
        if (arr == nullptr) return "null";
        int32_t ac = 0;
        atom *av = nullptr;
        object_getvalueof(arr, &ac, &av);
        std::string out;
        for (int32_t i = 0; i < ac; ++i) out.append(i ? " " : "").append(atom_getsym(&av[i])->s_name);
        sysmem_freeptr(av);
        freeobject(arr);
        return out;
    }
    static void set_final_pass(const char *texture) {
        node_of(node())->set_final_pass(texture ? gensym(texture) : nullptr);
    }
};

struct Step {
    const char *attr;
    atom_long v;
};

// One row of a setter's truth table. capture is what world_set_capture was called with
// (seen on the output corner-pin's enable and the node's capture), -1 for not called.
struct SetterCase {
    const char *what;
    bool made_with_texture_outlet;
    std::vector<Step> before;
    Step set;
    atom_long texture_after, matrix_after;
    std::vector<std::string> touched;
    int capture;
    const char *outlet_after;
    size_t wrappers_after;
};

void PrintTo(const SetterCase &c, std::ostream *os) {
    *os << c.what;
}

class SetterTable : public Output, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(SetterTable, Row) {
    const SetterCase &c = GetParam();
    void *w = make_world(c.made_with_texture_outlet ? Atoms{A("@output_texture"), A(1)} : Atoms{});
    for (const Step &s : c.before) set_attr(w, s.attr, {A(s.v)});
    const Outlet *outlet_before = outlets_of(*find_live(w))[0];
    const std::string type_before = outlet_types(w).at(0);
    trace::clear();

    set_attr(w, c.set.attr, {A(c.set.v)});

    EXPECT_EQ(attr_long(w, "output_texture"), c.texture_after);
    EXPECT_EQ(attr_long(w, "capture"), c.texture_after);
    EXPECT_EQ(attr_long(w, "output_matrix"), c.matrix_after);
    EXPECT_EQ(traced("~ w touch"), c.touched);
    const std::string on = c.capture == 1 ? "1" : "0";
    EXPECT_EQ(traced(tn(output_pin()) + ".enable"),
              c.capture < 0 ? std::vector<std::string>{}
                            : std::vector<std::string>{tn(output_pin()) + ".enable = " + on});
    EXPECT_EQ(traced(tn(node()) + ".capture"),
              c.capture < 0 ? std::vector<std::string>{}
                            : std::vector<std::string>{tn(node()) + ".capture = " + on});
    EXPECT_EQ(outlet_types(w).at(0), c.outlet_after);
    // Re-made only to change its type: a new outlet of the same type would lose its connections.
    EXPECT_EQ(outlets_of(*find_live(w))[0] != outlet_before, type_before != c.outlet_after);
    EXPECT_EQ(wrappers(), c.wrappers_after);  // made at most once
}

const char *const kTex = "zel_gl_texture";
const char *const kMat = "zel_matrix";

INSTANTIATE_TEST_SUITE_P(
    OutputTexture, SetterTable,
    ::testing::Values(
        SetterCase{"same value, off", false, {}, {"output_texture", 0}, 0, 0, {}, -1, kMat, 0},
        // enable_cornerpin turned texture output on but left a matrix outlet.
        SetterCase{"same value, on, matrix outlet",
                   false,
                   {{"enable_cornerpin", 1}},
                   {"output_texture", 1},
                   1,
                   0,
                   {},
                   -1,
                   kTex,
                   0},
        SetterCase{"none to texture", false, {}, {"output_texture", 1}, 1, 0, {}, 1, kTex, 0},
        SetterCase{"capture is the same switch", false, {}, {"capture", 1}, 1, 0, {}, 1, kTex, 0},
        SetterCase{"a negative value is on", false, {}, {"output_texture", -1}, -1, 0, {}, 1, kTex, 0},
        SetterCase{"matrix to texture",
                   false,
                   {{"output_matrix", 1}},
                   {"output_texture", 1},
                   1,
                   0,
                   {"~ w touch output_matrix"},
                   1,
                   kTex,
                   1},
        SetterCase{"texture off keeps the outlet",
                   false,
                   {{"output_texture", 1}},
                   {"output_texture", 0},
                   0,
                   0,
                   {},
                   0,
                   kTex,
                   0},
        SetterCase{"another on value",
                   false,
                   {{"output_texture", 1}},
                   {"output_texture", 2},
                   2,
                   0,
                   {},
                   1,
                   kTex,
                   0}));

INSTANTIATE_TEST_SUITE_P(
    OutputMatrix, SetterTable,
    ::testing::Values(
        SetterCase{
            "same value, off", true, {{"output_texture", 0}}, {"output_matrix", 0}, 0, 0, {}, -1, kTex, 0},
        SetterCase{
            "same value, on", false, {{"output_matrix", 1}}, {"output_matrix", 1}, 0, 1, {}, -1, kMat, 1},
        SetterCase{
            "none to matrix", true, {{"output_texture", 0}}, {"output_matrix", 1}, 0, 1, {}, 1, kMat, 1},
        SetterCase{"texture to matrix",
                   false,
                   {{"output_texture", 1}},
                   {"output_matrix", 1},
                   0,
                   1,
                   {"~ w touch output_texture"},
                   1,
                   kMat,
                   1},
        SetterCase{"matrix off keeps the outlet and the wrapper",
                   false,
                   {{"output_matrix", 1}},
                   {"output_matrix", 0},
                   0,
                   0,
                   {},
                   0,
                   kMat,
                   1},
        SetterCase{
            "another on value", false, {{"output_matrix", 1}}, {"output_matrix", 3}, 0, 3, {}, 1, kMat, 1}));

TEST_F(Output, SettersWithoutAValueChangeNothing) {
    void *w = make_world();
    trace::clear();
    for (const char *attr : {"output_texture", "capture", "output_matrix", "enable_cornerpin"})
        set_attr(w, attr, {});
    EXPECT_EQ(attr_long(w, "output_texture"), 0);
    EXPECT_EQ(attr_long(w, "output_matrix"), 0);
    EXPECT_EQ(attr_long(w, "enable_cornerpin"), 0);
    EXPECT_TRUE(traced(tn(output_pin())).empty());
    EXPECT_EQ(wrappers(), 0u);
}

TEST_F(Output, EnableCornerpinWithNoFormTurnsTextureOutputOnAndKeepsTheOutlet) {
    void *w = make_world();
    OutletRecorder out(w);
    const std::string cp = tn(output_pin());
    trace::clear();
    set_attr(w, "enable_cornerpin", {A(1)});
    EXPECT_TRUE(
        traced_in_order({cp + ".enable_mouse = 1", cp + ".drawcorners = 1", tn(node()) + ".capture = 1",
                         cp + ".enable = 1", "~ w touch output_texture"}));
    EXPECT_EQ(attr_long(w, "output_texture"), 1);
    EXPECT_EQ(outlet_types(w).at(0), kMat);

    draw(w);  // texture messages from a matrix outlet, until output_texture is set again
    symbol *frame = object_attr_getsym(node(), gensym("out_name"));
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{"1: bang", std::string("0: zel_gl_texture ") + frame->s_name}));
    set_attr(w, "output_texture", {A(1)});
    EXPECT_EQ(outlet_types(w).at(0), kTex);

    trace::clear();
    set_attr(w, "enable_cornerpin", {A(0)});
    EXPECT_EQ(traced(cp), (std::vector<std::string>{cp + ".enable_mouse = 0", cp + ".drawcorners = 0"}));
    EXPECT_EQ(attr_long(w, "output_texture"), 1);
    EXPECT_EQ(outlet_types(w).at(0), kTex);
    EXPECT_TRUE(traced("~ w touch").empty());

    trace::clear();
    set_attr(w, "enable_cornerpin", {A(0)});  // unchanged: nothing at all
    EXPECT_TRUE(traced(cp).empty());
}

TEST_F(Output, EnableCornerpinLeavesAMatrixFormAlone) {
    void *w = make_world();
    set_attr(w, "output_matrix", {A(1)});
    trace::clear();
    set_attr(w, "enable_cornerpin", {A(7)});
    const std::string cp = tn(output_pin());
    EXPECT_EQ(traced(cp), (std::vector<std::string>{cp + ".enable_mouse = 7", cp + ".drawcorners = 7"}));
    EXPECT_EQ(attr_long(w, "output_texture"), 0);
    EXPECT_EQ(attr_long(w, "output_matrix"), 1);
    EXPECT_EQ(attr_long(w, "enable_cornerpin"), 7);
    EXPECT_EQ(outlet_types(w).at(0), kMat);
}

TEST_F(Output, AFinalPassFeedsTheCornerpinEveryFrameAndIsSwitchedOffOnce) {
    void *w = make_world();
    OutletRecorder out(w);
    const std::string cp = tn(output_pin());
    const std::string n = tn(node());
    zel::Texture fp(gensym("fp"), 8, 8);
    set_final_pass("fp");
    trace::clear();
    draw(w);
    draw(w);
    EXPECT_EQ(traced(cp), (std::vector<std::string>{cp + ".enable = 1", cp + " <- zel_gl_texture fp",
                                                    cp + ".enable = 1", cp + " <- zel_gl_texture fp"}));
    EXPECT_TRUE(traced(n + ".capture").empty());  // a final pass leaves capture alone
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"1: bang", "1: bang"}));
    set_attr(w, "output_texture", {A(1)});
    EXPECT_EQ(outputmess(w), "zel_gl_texture fp");  // the name the last frame chose
    set_attr(w, "output_texture", {A(0)});

    set_final_pass(nullptr);
    trace::clear();
    draw(w);
    EXPECT_EQ(traced(cp), std::vector<std::string>{cp + ".enable = 0"});
    EXPECT_EQ(traced(n + ".capture"), std::vector<std::string>{n + ".capture = 0"});
    trace::clear();
    draw(w);
    draw(w);
    EXPECT_TRUE(traced(cp).empty());
    EXPECT_TRUE(traced(n + ".capture").empty());
}

TEST_F(Output, NoFinalPassAndNoFormOutputsNothing) {
    void *w = make_world();
    OutletRecorder out(w);
    trace::clear();
    draw(w);
    draw(w);
    EXPECT_TRUE(traced(tn(output_pin())).empty());
    EXPECT_TRUE(traced(tn(node()) + ".capture").empty());
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"1: bang", "1: bang"}));
}

// A node that answers null, for its final pass or its out_name, names no frame: nothing is
// sent with a null name. None of our companions answers null, so for one frame another
// companion, which knows neither, stands in the node's place.
TEST_F(Output, ANullAnswerFromTheNodeNamesNoFrame) {
    void *w = make_world({A("@output_texture"), A(1)});
    OutletRecorder out(w);
    world_object *record = static_cast<world_object *>(w);
    void *const node = record->node;
    record->node = handle();
    trace::clear();
    draw(w);
    record->node = node;
    EXPECT_EQ(out.lines(), std::vector<std::string>{"1: bang"});
    EXPECT_TRUE(traced(tn(output_pin())).empty());
    EXPECT_EQ(outputmess(w), "zel_gl_texture ");
    take_console();  // the stand-in says what it does not know
}

TEST_F(Output, TextureOutputSendsTheCaptureOrTheFinalPass) {
    void *w = make_world({A("@output_texture"), A(1)});
    OutletRecorder out(w);
    const std::string frame = sym_attr(node(), "out_name");
    ASSERT_FALSE(frame.empty());
    draw(w);
    zel::Texture fp(gensym("fp"), 8, 8);
    set_final_pass("fp");
    draw(w);
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"1: bang", "0: zel_gl_texture " + frame, "1: bang",
                                                     "0: zel_gl_texture fp"}));
    const std::string cp = tn(output_pin());
    EXPECT_TRUE(traced_in_order({cp + " <- zel_gl_texture " + frame, cp + " <- zel_gl_texture fp"}));
}

TEST_F(Output, AsynchronousMatrixOutputNamesTheReadBacksMatrix) {
    void *w = make_world();
    set_attr(w, "output_matrix", {A(1)});
    OutletRecorder out(w);
    const std::string frame = sym_attr(node(), "out_name");
    // The read-back hands over each frame at the next one: the first frame sends nothing left.
    draw(w);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"1: bang"});
    EXPECT_EQ(sym_attr(asyncread(), "out_name"), "");
    out.clear();
    trace::clear();
    draw(w);
    const std::string m = sym_attr(asyncread(), "out_name");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"1: bang", "0: zel_matrix " + m}));
    EXPECT_TRUE(traced_in_order({tn(asyncread()) + ".texture = " + frame, "~ w.0: zel_matrix " + m,
                                 tn(output_pin()) + " <- zel_gl_texture " + frame}));
    zel::Matrix *mx = zel::find_matrix(gensym(m.c_str()));
    ASSERT_NE(mx, nullptr);
    EXPECT_TRUE(mx->is_rgba());
}

TEST_F(Output, SynchronousMatrixOutputNamesTheWrapper) {
    void *w = make_world();
    set_attr(w, "output_matrix", {A(1)});
    set_attr(w, "matrix_mode_async", {A(0)});
    OutletRecorder out(w);
    trace::clear();
    draw(w);
    const std::string name = sym_attr(matrix_wrapper(), "name");
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"1: bang", "0: zel_matrix " + name}));
    EXPECT_TRUE(traced(tn(asyncread())).empty());

    // Switching back between frames takes effect at the next frame, which starts the read-back:
    // its matrix leaves from the frame after.
    set_attr(w, "matrix_mode_async", {A(1)});
    out.clear();
    draw(w);
    EXPECT_EQ(out.lines(), std::vector<std::string>{"1: bang"});
    out.clear();
    draw(w);
    EXPECT_EQ(out.lines(),
              (std::vector<std::string>{"1: bang", "0: zel_matrix " + sym_attr(asyncread(), "out_name")}));
}

TEST_F(Output, SynchronousOutputShapesTheMatrixAfterTheTexture) {
    struct Case {
        int w, h, d;
        int32_t dimcount;
    };
    const Case cases[] = {{640, 480, 1, 2}, {16, 1, 1, 1}, {4, 3, 2, 3}, {1, 1, 3, 3}};
    void *w = make_world();
    set_attr(w, "output_matrix", {A(1)});
    set_attr(w, "matrix_mode_async", {A(0)});
    OutletRecorder out(w);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d));
        zel::Texture tex(gensym("shape_texture"), c.w, c.h, c.d);
        set_final_pass("shape_texture");
        // The element type is set, not kept: start from a float32 matrix.
        matrix_info f{};
        f.type = _zel_sym_float32;
        f.dimcount = 1;
        f.dim[0] = 2;
        f.planecount = 1;
        ASSERT_EQ(wrapped_matrix()->set_info(f), KOV_ERR_NONE);
        out.clear();
        draw(w);
        const matrix_info &got = wrapped_matrix()->info();
        EXPECT_EQ(got.type, _zel_sym_char);
        EXPECT_EQ(got.planecount, 4);
        EXPECT_EQ(got.dimcount, c.dimcount);
        const int dims[3] = {c.w, c.h, c.d};
        for (int i = 0; i < c.dimcount; ++i) EXPECT_EQ(got.dim[i], dims[i]) << "dimension " << i;
        EXPECT_EQ(out.lines().size(), 2u);  // the copy succeeded and the matrix was sent
    }
}

// A frame whose texture yields no matrix sends nothing left; the corner-pin still gets it.
// What the companions complain of during the frame is said under the world's name.
TEST_F(Output, AFrameThatYieldsNoMatrixSendsNothingLeft) {
    struct Case {
        const char *what;
        int async;
        const char *texture;    // the final pass's output
        const char *complaint;  // said during the frame, or null
    };
    const Case cases[] = {
        {"read-back of an unknown texture", 1, "no_such_texture", "no texture named no_such_texture"},
        {"copy of an unknown texture", 0, "no_such_texture", nullptr},
        {"copy that the matrix refuses", 0, "not_a_texture", "no texture named not_a_texture"},
    };
    zel::Matrix not_a_texture(gensym("not_a_texture"));  // registered, but no texture
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        void *w = make_world();
        set_attr(w, "output_matrix", {A(1)});
        set_attr(w, "matrix_mode_async", {A(c.async)});
        set_final_pass(c.texture);
        OutletRecorder out(w);
        trace::clear();
        draw(w);
        EXPECT_EQ(out.lines(), std::vector<std::string>{"1: bang"});
        const std::string cp = tn(output_pin());
        EXPECT_EQ(traced(cp + " <- "), std::vector<std::string>{cp + " <- zel_gl_texture " + c.texture});
        // The wrapper is asked for its matrix even when there is no texture to copy.
        const std::string wrapper = tn(matrix_wrapper());
        EXPECT_EQ(traced(wrapper + " <- "),
                  c.async ? std::vector<std::string>{} : std::vector<std::string>{wrapper + " <- getmatrix"});
        const std::vector<std::string> said = take_console();
        if (c.complaint != nullptr) {
            EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&c](const std::string &l) {
                return l.rfind("w: ", 0) == 0 && l.ends_with(c.complaint);
            })) << testing::PrintToString(said);
        }
        free_box(w);
    }
}

TEST_F(Output, GetoutputmessAnswersWhatTheLeftOutletSends) {
    void *w = make_world();
    EXPECT_EQ(outputmess(w), "null");

    set_attr(w, "output_texture", {A(1)});
    EXPECT_EQ(outputmess(w), "zel_gl_texture ");  // no frame has chosen a name yet
    draw(w);
    EXPECT_EQ(outputmess(w), "zel_gl_texture " + sym_attr(node(), "out_name"));

    set_attr(w, "output_matrix", {A(1)});
    draw(w);
    EXPECT_EQ(outputmess(w), "null");  // the read-back's first frame names no matrix
    draw(w);
    EXPECT_EQ(outputmess(w), "zel_matrix " + sym_attr(asyncread(), "out_name"));
    set_attr(w, "matrix_mode_async", {A(0)});
    EXPECT_EQ(outputmess(w), "zel_matrix " + sym_attr(matrix_wrapper(), "name"));

    set_attr(w, "output_matrix", {A(0)});
    EXPECT_EQ(outputmess(w), "null");
}

TEST_F(Output, GetoutputmessIsNullWhileTheReadBackHasNoMatrix) {
    void *w = make_world();
    set_attr(w, "output_matrix", {A(1)});
    EXPECT_EQ(outputmess(w), "null");  // the read-back has named nothing yet
}

}  // namespace
}  // namespace kov::test
