// The shared test fixture.
#include "tests/support/host_fixture.hpp"

#include <algorithm>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::test {

atom A(atom_long v) {
    atom a;
    atom_setlong(&a, v);
    return a;
}
atom A(int v) {
    return A(static_cast<atom_long>(v));
}
atom A(double v) {
    atom a;
    atom_setfloat(&a, v);
    return a;
}
atom A(const char *s) {
    atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

std::string text_of(const symbol *selector, std::span<const atom> args) {
    return format_message(selector, args);
}

OutletRecorder::OutletRecorder(void *box) : box_(box) {
    id_ = add_outlet_probe([this](HostObject &owner, int outlet, symbol *sel, std::span<const atom> args) {
        if (box_ && owner.handle() != box_) return;
        messages_.push_back({outlet, text_of(sel, args)});
    });
}

OutletRecorder::~OutletRecorder() {
    remove_outlet_probe(id_);
}

std::vector<std::string> OutletRecorder::lines() const {
    std::vector<std::string> out;
    for (auto &m : messages_) out.push_back(std::to_string(m.outlet) + ": " + m.text);
    return out;
}

void HostTest::SetUp() {
    sched::reset();
    sched::take_violations();
    set_console_echo(false);
    take_console_lines();
    trace::set_enabled(true);
    trace::clear();
    reset_trace_serials();
    reset_patcher();
    console_.clear();
    console_allowed_ = false;
}

void HostTest::TearDown() {
    for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it)
        if (find_live(*it)) object_free(*it);
    boxes_.clear();
    sched::run_idle();
    for (const std::string &v : sched::take_violations()) ADD_FAILURE() << "context violation: " << v;
    std::vector<std::string> left = take_console();
    if (!console_allowed_)
        for (const std::string &line : left) ADD_FAILURE() << "unexpected console line: " << line;
    sched::reset();
    sched::set_check_level(sched::Level::minimal);
    trace::set_enabled(false);
    trace::clear();
}

std::vector<std::string> HostTest::take_console() {
    std::vector<std::string> fresh = take_console_lines();
    std::vector<std::string> all = console_;
    all.insert(all.end(), fresh.begin(), fresh.end());
    console_.clear();
    return all;
}

void HostTest::load_test_plugin() {
    PluginLoad r = load_plugin(KOV_TEST_PLUGIN);
    ASSERT_TRUE(r.ok) << r.error;
}

void *HostTest::make(std::string_view class_name, Atoms args, std::string_view name) {
    void *x = make_box(class_name, args, name);
    if (x) boxes_.push_back(x);
    return x;
}

void HostTest::free_box(void *box) {
    std::erase(boxes_, box);
    object_free(box);
}

void *HostTest::send(void *box, std::string_view selector, Atoms args) {
    return typedmess(box, gensym(std::string(selector).c_str()), static_cast<short>(args.size()),
                     args.empty() ? nullptr : args.data());
}

void HostTest::idle() {
    sched::run_idle();
}

}  // namespace kov::test
