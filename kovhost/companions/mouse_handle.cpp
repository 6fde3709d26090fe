// The mouse manipulator: while enabled, a drag in the window turns the scene node it draws
// into about the node's centre (an arcball: the point under the pointer stays under it on a
// sphere filling the window), and the wheel moves the node nearer or farther. It works through
// the node's own "quat" and "position", so what a patch reads back is what is shown.
#include <algorithm>
#include <cmath>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/companion_classes.hpp"
#include "kovhost/companions/mouse.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

using namespace zel;

namespace {

// How far one wheel step moves the scene, in half-heights of the window.
constexpr double kWheelStep = 0.1;

struct Vec {
    double x, y, z;
};

// A window point on the sphere that fills the window, y up, towards the viewer positive.
Vec on_sphere(const Window &w, double px, double py) {
    Geometry g = w.geometry();
    const double r = std::max(1.0, double(std::min(g.width, g.height)) / 2);
    double x = (px - g.width / 2.0) / r, y = (g.height / 2.0 - py) / r;
    const double d2 = x * x + y * y;
    if (d2 <= 1) return {x, y, std::sqrt(1 - d2)};
    const double d = std::sqrt(d2);
    return {x / d, y / d, 0};
}

// The turn that takes a onto b, both of length 1 (none for opposite points: no one axis).
Quat turn(Vec a, Vec b) {
    const Quat q{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x,
                 1 + a.x * b.x + a.y * b.y + a.z * b.z};
    return q.w <= 1e-9 ? Quat{} : normalized(q);
}

class Handle : public LibraryObject, public MouseTaker {
  public:
    explicit Handle(symbol *drawto) : LibraryObject("zel_gl_handle") {
        add_attr("auto_handle", AttrType::long_, {long_atom(0)});
        add_attr("enable", AttrType::long_, {long_atom(1)});
        add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    }

    int mouse_rank() const override { return 1; }

    bool hears(const Window &window) const override {
        return get_long(S<"enable">()) != 0 && node() != nullptr &&
               window_of_context(get_sym(S<"drawto">())) == &window;
    }

    bool take_mouse(Window &window, const MouseEvent &e) override {
        Node *n = node();
        if (n == nullptr) return false;
        switch (e.kind) {
            case MouseKind::press:
                from_ = on_sphere(window, e.x, e.y);
                start_ = current(*n);
                return true;
            case MouseKind::drag:
            case MouseKind::release: {
                const Quat q = normalized(multiply(turn(from_, on_sphere(window, e.x, e.y)), start_));
                atom v[4] = {float_atom(q.x), float_atom(q.y), float_atom(q.z), float_atom(q.w)};
                n->attr_set(S<"quat">(), std::span<atom>(v, 4));
                return true;
            }
            case MouseKind::wheel: {
                atom v[3] = {float_atom(n->get_float(S<"position">(), 0)),
                             float_atom(n->get_float(S<"position">(), 1)),
                             float_atom(n->get_float(S<"position">(), 2) + e.steps * kWheelStep)};
                n->attr_set(S<"position">(), std::span<atom>(v, 3));
                return true;
            }
        }
        return false;
    }

  private:
    Node *node() const { return find_registered_as<Node>(get_sym(S<"drawto">())); }
    static Quat current(const Node &n) { return n.view().rotation; }

    Vec from_{0, 0, 1};
    Quat start_;
};

}  // namespace

std::unique_ptr<zel::LibraryObject> make_handle(symbol *drawto) {
    return std::make_unique<Handle>(drawto);
}

}  // namespace kov::companions
