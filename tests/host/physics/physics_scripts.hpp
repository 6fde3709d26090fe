// Running physics scenes through the kovhost command and reading back what the bodies said.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/host/cli/run_support.hpp"

namespace kov::test::physics {

// The scene's head: a world whose physics world is named p, made disabled so that the script
// places its bodies first, then started by "send w 1" (the script's own lines). Its window is
// small: these scenes are read from what the bodies say, and a frame costs its pixels.
inline const std::string kWorld = "new w zel.world @size 32 24 @phys_worldname p @enable 0\n";

// Every "position X Y Z" box NAME reported, in order (the first is the state before any step).
std::vector<std::array<double, 3>> positions_of(const std::string &out, const std::string &name);
// Every "quat X Y Z W" it reported.
std::vector<std::array<double, 4>> quats_of(const std::string &out, const std::string &name);

}  // namespace kov::test::physics
