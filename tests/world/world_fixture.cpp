// The world tests' fixture.
#include "world_fixture.hpp"

#include "kovhost/api/format.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov::test {

void WorldTest::SetUp() {
    HostTest::SetUp();
    load_test_plugin();
    reset_trace_serials();
    trace::clear();
}

std::vector<std::string> outlet_types(void *box) {
    std::vector<std::string> out;
    HostObject *o = find_live(box);
    if (!o) return out;
    for (Outlet *outlet : outlets_of(*o)) out.push_back(outlet->type() ? outlet->type()->s_name : "-");
    return out;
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

}  // namespace kov::test
