// The corner-pin: a plane that shows a matrix or texture, found by name at each frame, in the
// drawing context it draws into.
#pragma once

#include "kovhost/companions/drawables.hpp"
#include "kovhost/zel/library_object.hpp"

namespace kov::companions {

class Cornerpin : public zel::LibraryObject, public Drawable {
  public:
    explicit Cornerpin(symbol *drawto);

    symbol *draws_into() const override;
    long layer() const override;
    void draw(zel::Surface &target) override;
    bool covers(const zel::Surface &target) const override;
    // The name of what it shows, or _zel_sym_nothing.
    symbol *source() const { return source_; }

  protected:
    const zel::MethodTable &methods() const override;
    void changed(symbol *name, const std::vector<atom> &old) override;

  private:
    // "zel_gl_texture NAME" and "zel_matrix NAME": what to show.
    void show(zel::Call &call);
    void take_source(symbol *sel, long ac, const atom *av);
    symbol *source_;
    zel::Surface staging_{1, 1};  // a matrix's pixels on the renderer's device
};

}  // namespace kov::companions
