#include "tests/host/api/probe_fixture.hpp"

#include "kovhost/api/loader.hpp"

namespace kov::test {

void ProbeTest::SetUp() {
    HostTest::SetUp();
    PluginLoad r = load_plugin(kProbePlugin);
    ASSERT_TRUE(r.ok) << r.error;
}

bool ProbeTest::console_has(std::string_view text) {
    bool found = false;
    for (const std::string &line : take_console())
        if (line.find(text) != std::string::npos) found = true;
    return found;
}

}  // namespace kov::test
