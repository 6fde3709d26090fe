// What every suite that loads zel.world shares: the plug-in loaded before the test's trace
// starts, the box "w", its companions found among the host's live objects by class, and the
// trace names they show.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"
#include "tests/support/host_fixture.hpp"
#include "tests/support/objects.hpp"
#include "tests/support/traced.hpp"

namespace kov::test {

class WorldTest : public HostTest {
  protected:
    // The plug-in is loaded first, so its ext_main's traffic and serials don't reach the test.
    void SetUp() override;

    // A zel.world box named "w", with what its creation queued already run.
    void *make_world(Atoms args = {});

    // The companions of the one zel.world alive, told apart by class (and the two
    // corner-pins by what they draw into); a test fails when there isn't exactly one.
    static void *window();  // the zel.window box
    static companions::Window &win();
    static void *render();
    static void *node();
    static void *phys();
    static void *handle();
    static void *asyncread();
    static void *matrix_wrapper();
    static void *input_pin();   // draws into the world's name
    static void *output_pin();  // draws into the window's context
};

// A world "w" made before each test, with the trace emptied after.
class MadeWorldTest : public WorldTest {
  protected:
    void SetUp() override;
    // Runs before the box is made (a test class swapping in a companion class).
    virtual void prepare() {}

    void *w = nullptr;
};

// How a live host object starts its trace lines: "~ zel_gl_node#1".
std::string tn(const void *obj);
// The types of a box's outlets from left to right ("-" for an untyped one).
std::vector<std::string> outlet_types(void *box);
// Calls a private method of the box with up to four pointer slots.
void *call(void *box, std::string_view selector, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr,
           void *p4 = nullptr);

// While it lives, every zel.window box made records its creation arguments, and the outlet
// types of the zel.world instance being built at that moment.
class WindowSpy {
  public:
    WindowSpy();
    ~WindowSpy();
    WindowSpy(const WindowSpy &) = delete;
    WindowSpy &operator=(const WindowSpy &) = delete;

    struct Made {
        std::string args;                        // formatted atoms, types shown ("1 2 3 4")
        std::vector<std::string> world_outlets;  // of the one zel.world alive then
    };
    const std::vector<Made> &made() const { return made_; }

  private:
    BoxFactory original_;
    std::vector<Made> made_;
};

// Records the virtual (or monotonic) time of every message leaving one outlet of a box.
class OutletClock {
  public:
    OutletClock(void *box, int outlet);
    ~OutletClock();
    OutletClock(const OutletClock &) = delete;
    OutletClock &operator=(const OutletClock &) = delete;
    std::vector<double> times;

  private:
    int id_;
};

}  // namespace kov::test
