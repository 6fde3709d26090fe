// What the routing tests share: one zel.world box made through the loader, its companions
// found among the host's live objects, attribute reads as text and trace checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kovhost/companions/window.hpp"
#include "tests/support/host_fixture.hpp"
#include "tests/support/objects.hpp"

namespace kov::test {

class RoutingTest : public HostTest {
  protected:
    // Loads the plug-in, runs prepare(), makes the box "w" and empties the trace.
    void SetUp() override;
    // Runs before the box is made (a test class swapping in a companion class).
    virtual void prepare() {}

    void *w = nullptr;

    // The companions, told apart by class (and the two corner-pins by what they draw into).
    void *window() const;  // the zel.window box
    companions::Window &win() const;
    void *render() const;
    void *node() const;
    void *phys() const;
    void *handle() const;
    void *asyncread() const;
    void *input_pin() const;   // draws into the world's name
    void *output_pin() const;  // draws into the window's context
};

// The trace name of a live host object ("zel_gl_node#1").
std::string tn(const void *obj);
// Sets an attribute through the host's attribute call.
kov_err set_attr(void *obj, std::string_view name, Atoms value);
// Values formatted the way attr() and the trace print them.
std::string values_text(const Atoms &values);
std::string floats_text(std::initializer_list<float> values);
// Passes when the lines appear in the trace in this order (others allowed in between).
::testing::AssertionResult traced_in_order(const std::vector<std::string> &expected);
// How many trace lines are exactly this one, or start with it when it ends in '*'.
int trace_count(const std::string &line);
// Calls a private method of the box with up to four pointer slots.
void *call(void *box, std::string_view selector, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr,
           void *p4 = nullptr);

}  // namespace kov::test
