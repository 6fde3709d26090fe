// The host fixture with the probe plug-in loaded: boxes of class "probe" whose record the
// test reads directly.
#pragma once

#include <string>

#include "tests/plugins/probe_plugin.h"
#include "tests/support/host_fixture.hpp"

namespace kov::test {

inline const std::string kProbePlugin = std::string(KOV_TEST_PLUGIN_DIR) + "/probe_plugin.so";

class ProbeTest : public HostTest {
  protected:
    void SetUp() override;
    probe_object *probe(Atoms args = {}, std::string_view name = {}) {
        return static_cast<probe_object *>(make("probe", std::move(args), name));
    }
    static std::string log(const probe_object *x) { return x->log; }
    // Whether any console line so far contains text; the lines are taken.
    bool console_has(std::string_view text);
};

}  // namespace kov::test
