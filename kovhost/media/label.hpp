// zel.gl.label: a line of text drawn into a drawing context (a world) as a textured quad at
// the text's own pixel size, its glyphs rasterised on the CPU (text_raster.hpp).
#pragma once

#include <string>

#include "kovhost/companions/drawables.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/media/text_raster.hpp"
#include "kovhost/render/draw_list.hpp"

namespace kov::media {

class Label : public companions::DrawnObject {
  public:
    explicit Label(symbol *drawto);
    ~Label() override;

    void add_to(render::DrawList &list) override;

    // The line as drawn now (its box and ink), for `get bounds` and tests.
    const TextImage &image() const { return image_; }

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    std::span<const atom> read(symbol *name, std::vector<atom> &scratch) const override;

  private:
    void text_call(zel::Call &call);
    // The image made again from text, font and size; the texture follows.
    void rasterise();

    std::string text_;
    TextImage image_;
    render::TextureId texture_;  // owned; destroyed with the label
};

}  // namespace kov::media
