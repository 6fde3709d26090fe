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

std::string attr(void *obj, std::string_view name) {
    int32_t ac = 0;
    atom *av = nullptr;
    kov_err err = object_attr_getvalueof(obj, gensym(std::string(name).c_str()), &ac, &av);
    if (err != KOV_ERR_NONE) return "error " + std::to_string(err);
    std::string text = format_atoms(std::span<const atom>(av, static_cast<size_t>(ac)));
    if (av) zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
    return text;
}

std::vector<HostObject *> live_of_class(std::string_view class_name) {
    std::vector<HostObject *> out;
    for (HostObject *o : live_objects())
        if (o->class_name() == class_name) out.push_back(o);
    return out;
}

void *only(std::string_view class_name) {
    std::vector<HostObject *> all = live_of_class(class_name);
    EXPECT_EQ(all.size(), 1u) << class_name;
    return all.size() == 1 ? all[0]->handle() : nullptr;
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
