// zel.gl.asset: a model read from a file (model_file.hpp) drawn into a drawing context
// through the draw list, placed by @position, @quat and @scale.
#pragma once

#include <vector>

#include "kovhost/companions/drawables.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/media/model_file.hpp"
#include "kovhost/render/draw_list.hpp"

namespace kov::media {

class Asset : public companions::DrawnObject {
  public:
    explicit Asset(symbol *drawto);
    ~Asset() override;

    void add_to(render::DrawList &list) override;

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    std::span<const atom> read(symbol *name, std::vector<atom> &scratch) const override;

  private:
    void read_call(zel::Call &call);
    void drop_textures();

    Model model_;
    std::vector<render::TextureId> textures_;  // owned, one per mesh (none: no texture)
};

}  // namespace kov::media
