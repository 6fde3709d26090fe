// zel.gl.texture: a texture a patch makes and names (`new t zel.gl.texture @name tex @dim 256
// 256`), filled from a matrix ("zel_matrix NAME") or an image file ("read FILE"), sampled as
// its @filter and @wrap say. Its name works wherever a texture's does.
#pragma once

#include <memory>
#include <span>

#include "kovhost/companions/box.hpp"
#include "kovhost/library/texture.hpp"

namespace kov::scene {

class PatchTexture : public zel::Texture {
  public:
    // Registered under name (a fresh one when null), 256 × 256 until told otherwise.
    explicit PatchTexture(symbol *name);

    // Takes these pixels: in place while the size is the texture's (the renderer then updates
    // its copy in place too), else at a new size. False, reported, when there is no room.
    bool take(zel::PixelView pixels);

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    std::span<const atom> read(symbol *name, std::vector<atom> &scratch) const override;

  private:
    void from_matrix(zel::Call &call);
    void from_file(zel::Call &call);
};

class TextureBox : public companions::CompanionBox {
  public:
    explicit TextureBox(std::span<atom> args);
};

}  // namespace kov::scene
