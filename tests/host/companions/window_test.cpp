// The window companion: rect, pos and size kept consistent, reshape only on a size change,
// renaming through its owner, key and mouse events, and bad geometry refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kov/kov.h"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"
#include "tests/support/host_fixture.hpp"

namespace {

using kov::Slots;
using kov::companions::kModAlt;
using kov::companions::kModControl;
using kov::companions::kModShift;
using kov::companions::Window;
using kov::companions::window_of;
using kov::test::A;
using kov::test::Atoms;

// Records notifications; answers "attach_name"/"detach_name" the way an owner does, noting
// the name the window is registered under at that moment.
class Watcher : public kov::NativeObject {
  public:
    Watcher() : NativeObject("watcher") {}
    void *call_imp(symbol *sel, const Slots &s, bool *understood) override {
        if (sel == gensym("notify")) {
            heard.push_back(static_cast<symbol *>(s[1])->s_name);
            if (on_notify) on_notify(s);
            return nullptr;
        }
        if (sel == gensym("attach_name") || sel == gensym("detach_name")) {
            symbol *held = window != nullptr ? kov::zel::registered_name(window->handle()) : nullptr;
            calls.push_back(std::string(sel->s_name) + " " + (held ? held->s_name : "-"));
            return nullptr;
        }
        return NativeObject::call_imp(sel, s, understood);
    }
    Window *window = nullptr;
    std::vector<std::string> heard, calls;
    std::function<void(const Slots &)> on_notify;
};

std::vector<atom_long> longs(void *x, const char *attr) {
    int32_t ac = 0;
    atom *av = nullptr;
    std::vector<atom_long> out;
    if (object_attr_getvalueof(x, gensym(attr), &ac, &av) != KOV_ERR_NONE) return out;
    for (int32_t i = 0; i < ac; ++i) out.push_back(atom_getlong(&av[i]));
    zel_freebytes(av, ac * long(sizeof(atom)));
    return out;
}

class CompanionsWindow : public kov::test::HostTest {
  protected:
    void *box = nullptr;
    Window *window = nullptr;
    Watcher watcher;
    void SetUp() override {
        HostTest::SetUp();
        box = make("zel.window", {A(100), A(100), A(740), A(580)});
        ASSERT_NE(box, nullptr);
        window = window_of(box);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(kov_zel_obex_zelob_get(box), window->handle());
        watcher.window = window;
        zel_object_attach(window->name(), watcher.handle());
    }
    void TearDown() override {
        zel_object_detach(window->name(), watcher.handle());
        HostTest::TearDown();
    }
    void set(const char *attr, Atoms values) {
        object_attr_setvalueof(box, gensym(attr), int32_t(values.size()), values.data());
    }
};

TEST_F(CompanionsWindow, RectPosAndSizeStayConsistentAndOnlyResizingReshapes) {
    struct Case {
        const char *attr;
        Atoms value;
        std::vector<atom_long> rect;
        bool reshapes;
    } cases[] = {
        {"rect", {A(10), A(20), A(330), A(260)}, {10, 20, 330, 260}, true},
        {"pos", {A(50), A(60)}, {50, 60, 370, 300}, false},               // moving keeps the size
        {"size", {A(200), A(100)}, {50, 60, 250, 160}, true},             // resizing keeps the position
        {"rect", {A(0), A(0), A(200), A(100)}, {0, 0, 200, 100}, false},  // a move by rect
        {"pos", {A(7.6), A(-3.2)}, {8, -3, 208, 97}, false},              // whole pixels
        {"size", {A(200), A(100)}, {8, -3, 208, 97}, false},              // same size: nothing
    };
    for (const Case &c : cases) {
        watcher.heard.clear();
        set(c.attr, c.value);
        EXPECT_EQ(longs(box, "rect"), c.rect) << c.attr;
        EXPECT_EQ(longs(box, "pos"), (std::vector<atom_long>{c.rect[0], c.rect[1]})) << c.attr;
        EXPECT_EQ(longs(box, "size"), (std::vector<atom_long>{c.rect[2] - c.rect[0], c.rect[3] - c.rect[1]}));
        float pos[2] = {};
        zel_attr_getfloat_array(window->handle(), gensym("pos"), 2, pos);
        EXPECT_EQ(pos[0], float(c.rect[0]));
        EXPECT_EQ(pos[1], float(c.rect[1]));
        EXPECT_EQ(watcher.heard,
                  c.reshapes ? std::vector<std::string>{"reshape"} : std::vector<std::string>{})
            << c.attr;
        EXPECT_EQ(window->back().width, c.rect[2] - c.rect[0]);
    }
}

TEST_F(CompanionsWindow, ImpossibleGeometryIsRefusedAndChangesNothing) {
    constexpr atom_long kMin = std::numeric_limits<atom_long>::min();
    constexpr atom_long kMax = std::numeric_limits<atom_long>::max();
    set("size", {A(0), A(10)});
    set("rect", {A(100), A(100), A(50), A(200)});
    set("pos", {A("left"), A(3)});
    // Sides too long to compute, and a corner so far out that resizing would overflow it.
    set("rect", {A(kMin), A(0), A(kMax), A(10)});
    set("rect", {A(0), A(kMax), A(10), A(kMin)});
    set("rect", {A(kMax - 10), A(0), A(kMax), A(10)});
    set("size", {A(100), A(100)});
    EXPECT_EQ(longs(box, "rect"), (std::vector<atom_long>{100, 100, 200, 200}));
    EXPECT_EQ(watcher.heard, (std::vector<std::string>{"reshape"}));
    EXPECT_EQ(take_console().size(), 6u);
}

TEST_F(CompanionsWindow, BuffersAreMadeAtTheSizeInUseAndShrinkWithTheWindow) {
    constexpr auto one = [](long w, long h) { return size_t(w) * size_t(h) * 4; };
    EXPECT_EQ(window->buffer_bytes(), 0u);  // made at 640 × 480, nothing drawn yet
    set("size", {A(64), A(48)});
    EXPECT_EQ(window->back().width, 64);
    EXPECT_EQ(window->buffer_bytes(), one(64, 48));  // each buffer is made when first used
    window->front();
    EXPECT_EQ(window->buffer_bytes(), 2 * one(64, 48));
    set("size", {A(1280), A(720)});
    window->front();
    window->back();
    EXPECT_EQ(window->buffer_bytes(), 2 * one(1280, 720));
    set("rect", {A(0), A(0), A(32), A(24)});
    window->back();
    EXPECT_EQ(window->buffer_bytes(), one(32, 24));
}

TEST_F(CompanionsWindow, BadCreationArgumentsGiveTheDefaultRectangle) {
    for (Atoms args :
         {Atoms{A("a"), A("b"), A("c"), A("d")}, Atoms{A(1), A(2), A(3)}, Atoms{A(0), A(0), A(0), A(0)},
          Atoms{A(std::numeric_limits<atom_long>::min()), A(0), A(std::numeric_limits<atom_long>::max()),
                A(1)},
          Atoms{A(2000000000), A(0), A(2000000010), A(10)}}) {
        void *w = make("zel.window", args);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(longs(w, "rect"), (std::vector<atom_long>{100, 100, 740, 580}));
        EXPECT_EQ(take_console().size(), 1u);
        free_box(w);
    }
}

TEST_F(CompanionsWindow, RenamingDetachesThroughTheOwnerThenReregistersThenAttaches) {
    symbol *old_name = window->name();
    // At first the owner is the window's own wrapper, which follows the name.
    void *wrapper = zel_object_method_imp(window->handle(), gensym("get_kov_obj"), nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(wrapper, window->own_wrapper().handle());
    zel_object_method_imp(window->handle(), gensym("set_kov_obj"), watcher.handle(), nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(window->owner(), watcher.handle());

    object_attr_setsym(box, _zel_sym_name, gensym("win_renamed"));
    EXPECT_EQ(watcher.calls, (std::vector<std::string>{std::string("detach_name ") + old_name->s_name,
                                                       "attach_name win_renamed"}));
    EXPECT_EQ(zel_object_findregistered(gensym("win_renamed")), window->handle());
    EXPECT_EQ(zel_object_findregistered(old_name), nullptr);
    // Listeners belong to names: the old name's listener no longer hears the window.
    watcher.heard.clear();
    window->resize(10, 10);
    EXPECT_TRUE(watcher.heard.empty());
    zel_object_attach(gensym("win_renamed"), watcher.handle());
    window->resize(20, 10);
    EXPECT_EQ(watcher.heard, (std::vector<std::string>{"reshape"}));
    zel_object_detach(gensym("win_renamed"), watcher.handle());
}

// A window keeps its swap listeners between frames: every change of who listens, or of the
// window's name, must reach the next swap, and one made during a swap the rest of that swap.
TEST_F(CompanionsWindow, SwapsReachWhoListensNowEvenAsListenersChange) {
    Watcher late;
    auto swaps = [](const Watcher &w) { return std::count(w.heard.begin(), w.heard.end(), "swap"); };
    window->swap();
    EXPECT_EQ(swaps(watcher), 1);
    zel_object_attach(window->name(), late.handle());  // after the window first looked
    window->swap();
    EXPECT_EQ(swaps(watcher), 2);
    EXPECT_EQ(swaps(late), 1);
    // Detached by the first listener during the swap: not called in that swap.
    watcher.on_notify = [&](const Slots &) { zel_object_detach(window->name(), late.handle()); };
    window->swap();
    watcher.on_notify = nullptr;
    EXPECT_EQ(swaps(watcher), 3);
    EXPECT_EQ(swaps(late), 1);
    // Renamed: listeners of the old name no longer hear it, listeners of the new one do.
    symbol *old_name = window->name();
    object_attr_setsym(box, _zel_sym_name, gensym("win_swapping"));
    zel_object_attach(gensym("win_swapping"), late.handle());
    window->swap();
    EXPECT_EQ(swaps(watcher), 3);
    EXPECT_EQ(swaps(late), 2);
    zel_object_detach(gensym("win_swapping"), late.handle());
    object_attr_setsym(box, _zel_sym_name, old_name);  // for TearDown's detach
}

TEST_F(CompanionsWindow, RenamingToANameInUseIsRefused) {
    void *other = make("zel.window");
    symbol *taken = window_of(other)->name();
    symbol *mine = window->name();
    object_attr_setsym(box, _zel_sym_name, taken);
    EXPECT_EQ(window->name(), mine);
    EXPECT_EQ(zel_object_findregistered(taken), window_of(other)->handle());
    EXPECT_EQ(window->own_wrapper().detach_calls(), 0);
    EXPECT_EQ(take_console().size(), 1u);
}

TEST_F(CompanionsWindow, KeyPressAnswersTheKeyCodeAndMouseSendsItsEvent) {
    atom_long code = -1, key_modifiers = -1;
    std::vector<std::string> mouse;
    watcher.on_notify = [&](const Slots &s) {
        symbol *msg = static_cast<symbol *>(s[1]);
        if (msg == gensym("keydown")) {
            atom *info = nullptr;
            int32_t count = 0;
            zel_object_method_imp(s[2], gensym("get_key_info"), &info, &count, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr);
            if (info != nullptr && count >= 3) {
                code = zel_atom_getlong(&info[1]);
                key_modifiers = zel_atom_getlong(&info[2]);
            }
        } else if (msg == gensym("typedmess")) {
            int32_t ac = 0;
            atom *av = nullptr;
            object_getvalueof(s[3], &ac, &av);
            std::string event;
            for (int32_t i = 0; i < ac; ++i) {
                if (i) event += ' ';
                event += av[i].a_type == KOV_A_SYM ? std::string(av[i].a_w.w_sym->s_name)
                                                   : std::to_string(atom_getlong(&av[i]));
            }
            mouse.push_back(event);
            sysmem_freeptr(av);
        }
    };
    window->press_key(27);
    EXPECT_EQ(code, 27);
    EXPECT_EQ(key_modifiers, 0);
    window->press_key(97, kModShift | kModControl);
    EXPECT_EQ(code, 97);
    EXPECT_EQ(key_modifiers, 3);
    // The modifiers follow the button only when a key is held.
    window->mouse(5, 6, 1);
    window->mouse(7, 8, 0, kModAlt);
    EXPECT_EQ(mouse, (std::vector<std::string>{"mouse 5 6 1", "mouse 7 8 0 4"}));
    EXPECT_EQ(watcher.heard, (std::vector<std::string>{"keydown", "keydown", "typedmess", "typedmess"}));
}

}  // namespace
