// zel.gl.effect: a patch's GLSL 330 fragment program drawn over up to four input textures into
// a texture of its own, whose name leaves the outlet each time it draws; with @final 1 it is
// the final pass of the world @drawto names, working on each frame that world captures.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kovhost/companions/final_pass.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/render/effect.hpp"

namespace kov::media {

class Effect : public zel::LibraryObject, public companions::FinalPass {
  public:
    Effect();
    ~Effect() override;

    int inlet_count() const override { return int(render::kEffectInputs); }
    symbol *final_for() const override;
    symbol *final_output() const override;
    void run_final(zel::Texture &scene) override;

    // The output texture (the effect's own, registered under out_name).
    zel::Texture &output() { return *output_; }
    bool has_program() const { return program_ != nullptr; }

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;

  private:
    void read_call(zel::Call &call);
    void param_call(zel::Call &call);
    void texture_call(zel::Call &call);
    void bang_call(zel::Call &call);

    // Builds source as the program to draw with; on failure the console says why (the
    // shader's own log) and the program before stays.
    void build(const std::string &source, const std::string &from);
    // One pass into the output with the inputs named now (scene in place of tex0 when given),
    // then the output's name out of the outlet.
    void draw(zel::Texture *scene);

    std::unique_ptr<render::EffectProgram> program_;
    std::unique_ptr<zel::Texture> output_;  // owned; registered under out_name
    std::array<symbol *, render::kEffectInputs> inputs_{};
    std::array<symbol *, render::kEffectInputs> reported_missing_{};  // said once per name
    std::vector<render::EffectUniform> params_;
    void *out_ = nullptr;
};

}  // namespace kov::media
