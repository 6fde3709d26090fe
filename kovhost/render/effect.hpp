// Effects as the drawing interface knows them: a fragment program a patch wrote, drawn over a
// whole target with up to four input images and the uniforms the patch set.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "kovhost/library/surface.hpp"

namespace kov::render {

inline constexpr size_t kEffectInputs = 4;

// One uniform the patch set: its name and up to 16 numbers, taken as the program declares it
// (float, int or bool, a vector of them, or a matrix).
struct EffectUniform {
    std::string name;
    std::vector<double> values;
};

// What one pass draws with. Inputs are tex0 … tex3 (null: nothing bound there, which samples
// as transparent black); time (seconds) and resolution (the target's size in pixels) are set
// for a program that declares them.
struct EffectInputs {
    std::array<zel::Surface *, kEffectInputs> images{};
    std::span<const EffectUniform> uniforms;
    double time_seconds = 0;
};

// A compiled program, owned by whoever made it; valid only with the renderer that made it.
class EffectProgram {
  public:
    virtual ~EffectProgram() = default;
};

}  // namespace kov::render
