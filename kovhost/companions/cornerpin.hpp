// The corner-pin: a plane that shows a matrix or texture, found by name at each frame, in the
// drawing context it draws into, on the quad of its four corners ("topleft", "topright",
// "bottomright", "bottomleft", in the pixels of what it draws into; each follows the target's
// own corner until placed, or until "resetcorners"). With "drawcorners" it marks the corners,
// with "enable_mouse" a press on one drags it.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/mouse.hpp"
#include "kovhost/library/library_object.hpp"

namespace kov::companions {

// The drawable base last, so that its vtable pointer shares a line with the fields a frame
// reads, which follow it.
class Cornerpin : public DrawnObject, public MouseTaker {
  public:
    explicit Cornerpin(symbol *drawto);

    void add_to(render::DrawList &list) override;
    bool covers(const zel::Surface &target, const View &view) const override;
    // The name of what it shows, or _zel_sym_nothing.
    symbol *source() const { return source_; }

    int mouse_rank() const override;
    bool hears(const Window &window) const override;
    bool take_mouse(Window &window, const MouseEvent &event) override;

  protected:
    const zel::MethodTable &methods() const override;
    std::span<const atom> read(symbol *name, std::vector<atom> &scratch) const override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    bool accept(symbol *name, std::vector<atom> &value) override;

  private:
    struct Size {
        int width, height;
    };
    // "zel_gl_texture NAME" and "zel_matrix NAME": what to show.
    void show(zel::Call &call);
    // "resetcorners": every corner follows the target's again.
    void reset_corners(zel::Call &call);
    // The four corners in a target of w × h.
    Quad corners(int w, int h) const;
    // The source's size, without reading its pixels; false when there is nothing to show.
    bool source_size(int *w, int *h) const;
    // Where a source of sw × sh lands in a target of w × h, before the scene node's view: the
    // corners, letterboxed with preserve_aspect.
    Quad where(int w, int h, int sw, int sh) const;
    void add_source(render::DrawList &list);
    void add_handles(render::DrawList &list);
    void take_source(symbol *sel, long ac, const atom *av);

    // What it draws into: its size at the last frame, or before the first the size of the
    // window it shows in.
    Size target_size() const;
    // Reads enable and drawcorners into the fields below: at the start and whenever either is set.
    void read_switches();

    // What every frame reads, first and together, right after the bases.
    Size size_{0, 0};  // what it last drew into; 0 × 0 before its first frame
    bool enable_ = false, drawcorners_ = false, linear_ = false;
    int dragged_ = -1;  // the corner a press took, until its release
    symbol *source_;
    std::array<symbol *, 4> corner_names_{};
    std::array<bool, 4> placed_{};
    zel::Surface staging_{1, 1};  // a matrix's pixels on the renderer's device
};

}  // namespace kov::companions
