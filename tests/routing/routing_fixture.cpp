// The routing tests' fixture.
#include "routing_fixture.hpp"

#include "kovhost/api/format.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/trace/trace.hpp"
#include "kovhost/zel/library_object.hpp"

namespace kov::test {

namespace {

void *pin_drawing_into(symbol *context) {
    for (HostObject *pin : live_of_class("zel_gl_cornerpin"))
        if (object_attr_getsym(pin->handle(), gensym("drawto")) == context) return pin->handle();
    ADD_FAILURE() << "no corner-pin draws into " << context->s_name;
    return nullptr;
}

}  // namespace

void RoutingTest::SetUp() {
    HostTest::SetUp();
    load_test_plugin();
    prepare();
    reset_trace_serials();
    w = make("zel.world", {}, "w");
    ASSERT_NE(w, nullptr);
    idle();
    trace::clear();
}

void *RoutingTest::window() const {
    return only("zel.window");
}
companions::Window &RoutingTest::win() const {
    return *companions::window_of(window());
}
void *RoutingTest::render() const {
    return only("zel_gl_render");
}
void *RoutingTest::node() const {
    return only("zel_gl_node");
}
void *RoutingTest::phys() const {
    return only("zel_phys_world");
}
void *RoutingTest::handle() const {
    return only("zel_gl_handle");
}
void *RoutingTest::asyncread() const {
    return only("zel_gl_asyncread");
}
void *RoutingTest::input_pin() const {
    return pin_drawing_into(object_attr_getsym(w, _zel_sym_name));
}
void *RoutingTest::output_pin() const {
    return pin_drawing_into(object_attr_getsym(window(), _zel_sym_name));
}

std::string tn(const void *obj) {
    HostObject *o = find_live(obj);
    return o ? o->trace_name() : std::string("(not live)");
}

kov_err set_attr(void *obj, std::string_view name, Atoms value) {
    return object_attr_setvalueof(obj, gensym(std::string(name).c_str()), static_cast<int32_t>(value.size()),
                                  value.empty() ? nullptr : value.data());
}

std::string values_text(const Atoms &values) {
    return format_atoms(std::span<const atom>(values.data(), values.size()));
}

std::string floats_text(std::initializer_list<float> values) {
    std::vector<atom> atoms;
    for (float f : values) atoms.push_back(zel::float_atom(double(f)));
    return format_atoms(std::span<const atom>(atoms.data(), atoms.size()));
}

::testing::AssertionResult traced_in_order(const std::vector<std::string> &expected) {
    trace::Match m = trace::match_in_order(expected);
    if (m.ok) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string &line : trace::lines()) all += "\n  " + line;
    return ::testing::AssertionFailure() << m.explanation << "\ntrace:" << all;
}

int trace_count(const std::string &line) {
    int n = 0;
    const bool prefix = !line.empty() && line.back() == '*';
    const std::string_view want = prefix ? std::string_view(line).substr(0, line.size() - 1) : line;
    for (const std::string &l : trace::lines())
        if (prefix ? std::string_view(l).starts_with(want) : l == want) ++n;
    return n;
}

void *call(void *box, std::string_view selector, void *p1, void *p2, void *p3, void *p4) {
    return object_method_imp(box, gensym(std::string(selector).c_str()), p1, p2, p3, p4, nullptr, nullptr,
                             nullptr, nullptr);
}

}  // namespace kov::test
