// What the world tests share: the plug-in loaded before each test's trace starts, reading
// attributes as text, finding the companions an instance made, and a spy on window creation.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"
#include "tests/support/host_fixture.hpp"
#include "tests/support/objects.hpp"

namespace kov::test {

class WorldTest : public HostTest {
  protected:
    // The plug-in is loaded first, so its ext_main's traffic and serials don't reach the test.
    void SetUp() override;
};

// The types of a box's outlets from left to right ("-" for an untyped one).
std::vector<std::string> outlet_types(void *box);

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

}  // namespace kov::test
