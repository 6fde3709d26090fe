// The fixture of the suites that load zel.world.
#include "tests/support/world_fixture.hpp"

#include "kovhost/api/format.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::test {

namespace {

// Finding a pin reads attributes; the test's trace should not show the looking.
class TraceOff {
  public:
    TraceOff() : was_(trace::enabled()) { trace::set_enabled(false); }
    ~TraceOff() { trace::set_enabled(was_); }
    TraceOff(const TraceOff &) = delete;
    TraceOff &operator=(const TraceOff &) = delete;

  private:
    bool was_;
};

void *pin_drawing_into(void *owner) {
    TraceOff quiet;
    symbol *context = object_attr_getsym(owner, _zel_sym_name);
    for (HostObject *pin : live_of_class("zel_gl_cornerpin"))
        if (object_attr_getsym(pin->handle(), gensym("drawto")) == context) return pin->handle();
    ADD_FAILURE() << "no corner-pin draws into " << (context ? context->s_name : "(null)");
    return nullptr;
}

}  // namespace

void WorldTest::SetUp() {
    HostTest::SetUp();
    load_test_plugin();
    reset_trace_serials();
    trace::clear();
}

void *WorldTest::make_world(Atoms args) {
    void *box = make("zel.world", std::move(args), "w");
    EXPECT_NE(box, nullptr);
    idle();
    return box;
}

void *WorldTest::window() {
    return only("zel.window");
}
companions::Window &WorldTest::win() {
    return *companions::window_of(window());
}
void *WorldTest::render() {
    return only("zel_gl_render");
}
void *WorldTest::node() {
    return only("zel_gl_node");
}
void *WorldTest::phys() {
    return only("zel_phys_world");
}
void *WorldTest::handle() {
    return only("zel_gl_handle");
}
void *WorldTest::asyncread() {
    return only("zel_gl_asyncread");
}
void *WorldTest::matrix_wrapper() {
    return only("zel_matrix_wrapper");
}
void *WorldTest::input_pin() {
    return pin_drawing_into(only("zel.world"));
}
void *WorldTest::output_pin() {
    return pin_drawing_into(window());
}

void MadeWorldTest::SetUp() {
    WorldTest::SetUp();
    prepare();
    reset_trace_serials();
    w = make_world();
    ASSERT_NE(w, nullptr);
    trace::clear();
}

std::string tn(const void *obj) {
    HostObject *o = find_live(obj);
    return o ? "~ " + o->trace_name() : std::string("(not live)");
}

std::vector<std::string> outlet_types(void *box) {
    std::vector<std::string> out;
    HostObject *o = find_live(box);
    if (!o) return out;
    for (Outlet *outlet : outlets_of(*o)) out.push_back(outlet->type() ? outlet->type()->s_name : "-");
    return out;
}

void *call(void *box, std::string_view selector, void *p1, void *p2, void *p3, void *p4) {
    return object_method_imp(box, gensym(std::string(selector).c_str()), p1, p2, p3, p4, nullptr, nullptr,
                             nullptr, nullptr);
}

WindowSpy::WindowSpy() {
    const BoxFactory *window = find_native_box_class("zel.window");
    if (!window) {
        ADD_FAILURE() << "the host has no zel.window class";
        return;
    }
    original_ = *window;
    register_native_box_class("zel.window", [this](std::span<atom> args) {
        Made m{format_atoms(std::span<const atom>(args.data(), args.size())), {}};
        std::vector<HostObject *> worlds = live_of_class("zel.world");
        if (worlds.size() == 1) m.world_outlets = outlet_types(worlds[0]->handle());
        made_.push_back(std::move(m));
        return original_(args);
    });
}

WindowSpy::~WindowSpy() {
    if (original_) register_native_box_class("zel.window", original_);
}

OutletClock::OutletClock(void *box, int outlet) {
    id_ = add_outlet_probe([this, box, outlet](HostObject &o, int k, symbol *, std::span<const atom>) {
        if (o.handle() == box && k == outlet) times.push_back(sched::now_ms());
    });
}

OutletClock::~OutletClock() {
    remove_outlet_probe(id_);
}

}  // namespace kov::test
