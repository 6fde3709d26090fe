// Effects on OpenGL: a patch's fragment shader linked with a full-screen triangle, its uniforms
// found once, and one pass of it drawn into a surface.
#pragma once

#include <memory>
#include <string>

#include "kovhost/render/effect.hpp"

namespace kov::render::gl {

// Null with the shader's own log (its line numbers the patch's) when it does not build.
std::unique_ptr<EffectProgram> make_effect(const std::string &source, std::string *log);
// False when program is not one make_effect made.
bool run_effect(EffectProgram &program, zel::Surface &target, const EffectInputs &inputs);

}  // namespace kov::render::gl
