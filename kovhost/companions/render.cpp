// The renderer: makes the drawing context of the window it draws into, erases the window's
// buffer and, on "drawswap", has the scene node and everything drawing into the window
// draw, then swaps the window.
#include <optional>
#include <string>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/companion_classes.hpp"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

using namespace zel;

namespace {

class Render : public LibraryObject, public ContextMaker {
  public:
    explicit Render(symbol *drawto) : LibraryObject("zel_gl_render"), ContextMaker(&Render::contexts_made) {
        add_attr("name", AttrType::sym, {sym_atom(unique_name())});
        add_attr("drawto", AttrType::sym, {sym_atom(drawto)});
        add_attr("ortho", AttrType::long_, {long_atom(0)});
        // The camera: by default where the fixed view of a flat world was, so that the unmoved
        // input plane of half-height 1 fills the window.
        const render::Camera fresh;
        add_attr("lens_angle", AttrType::float_, {float_atom(fresh.lens_angle)});
        add_attr("near_clip", AttrType::float_, {float_atom(fresh.near_clip)});
        add_attr("far_clip", AttrType::float_, {float_atom(fresh.far_clip)});
        add_attr("camera", AttrType::float_, {float_atom(0), float_atom(0), float_atom(kCameraDistance)});
        add_attr("lookat", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
        add_attr("up", AttrType::float_, {float_atom(0), float_atom(1), float_atom(0)});
        add_attr("erase_color", AttrType::float_,
                 {float_atom(kFreshEraseGrey), float_atom(kFreshEraseGrey), float_atom(kFreshEraseGrey),
                  float_atom(1)});
        register_by_name();
    }

    static void contexts_made(const ContextMaker &maker, std::vector<symbol *> &out) {
        const auto &r = static_cast<const Render &>(maker);
        if (!r.made_) return;
        if (symbol *drawto = r.get_sym(S<"drawto">())) out.push_back(drawto);
        if (Node *node = r.world_node(); node != nullptr && node->name() != nullptr)
            out.push_back(node->name());
    }

  protected:
    const MethodTable &methods() const override {
        static constexpr Method rows[] = {
            on<&Render::setworldnode>("setworldnode"),
            on<&Render::make>("make"),
            on<&Render::erase>("erase"),
            on<&Render::drawswap>("drawswap"),
        };
        static_assert(unique_selectors(rows));
        static const MethodTable table(rows);
        return table;
    }

    void changed(symbol *n, const std::vector<atom> &) override {
        if (n == S<"drawto">()) contexts_changed();
    }

    bool accept(symbol *n, std::vector<atom> &value) override {
        if (n == S<"ortho">() && (atom_getlong(&value[0]) < 0 || atom_getlong(&value[0]) > 2)) {
            report_error("ortho must be 0, 1 or 2");
            return false;
        }
        if (n == S<"lens_angle">()) {
            const double a = atom_getfloat(&value[0]);
            if (!(a > 0 && a < 180)) {
                report_error("lens_angle must be between 0 and 180 degrees");
                return false;
            }
        }
        if (n == S<"near_clip">() || n == S<"far_clip">()) {
            const double near_clip =
                n == S<"near_clip">() ? atom_getfloat(&value[0]) : get_float(S<"near_clip">());
            const double far_clip =
                n == S<"far_clip">() ? atom_getfloat(&value[0]) : get_float(S<"far_clip">());
            if (!(near_clip > 0 && far_clip > near_clip)) {
                report_error("near_clip must be above 0 and far_clip above near_clip");
                return false;
            }
        }
        return true;
    }

  private:
    // A freed node is simply gone, never dangling.
    Node *world_node() const { return node_.get(); }

    void setworldnode(Call &call) { set_world_node(call.object()); }

    void set_world_node(void *handle) {
        Node *node = handle != nullptr ? node_of(handle) : nullptr;
        if (handle != nullptr && node == nullptr) report_error("setworldnode needs a scene node");
        node_.set(node);
        contexts_changed();
    }

    // The window drawto names, with what a frame reads from the attributes, worked out again
    // once the attributes or the registry change (both counts only move on, so their sum moves
    // whenever either does). Only a window found is kept: a missing one is looked up, and
    // reported, at each frame.
    Window *target() {
        const uint64_t now = attributes_version() + registry_generation();
        if (now == seen_ && window_ != nullptr) return window_;
        float c[4];
        get_floats(S<"erase_color">(), c, 4);
        drawto_ = get_sym(S<"drawto">());
        erase_ = to_rgba(c);
        camera_.ortho = int(get_long(S<"ortho">()));
        camera_.lens_angle = float(get_float(S<"lens_angle">()));
        camera_.near_clip = float(get_float(S<"near_clip">()));
        camera_.far_clip = float(get_float(S<"far_clip">()));
        for (size_t i = 0; i < 3; ++i) {
            camera_.eye[i] = float(get_float(S<"camera">(), i));
            camera_.lookat[i] = float(get_float(S<"lookat">(), i));
            camera_.up[i] = float(get_float(S<"up">(), i));
        }
        window_ = find_registered_as<Window>(drawto_);
        seen_ = now;
        if (window_ == nullptr)
            report_error(std::string("no window named ") + (drawto_ ? drawto_->s_name : ""));
        return window_;
    }

    void make(Call &) {
        made_ = true;
        contexts_changed();
        notify_listeners(*this, S<"init">(), nullptr);
    }

    // The window to draw into once the context is made; null (and reported) before.
    Window *made_target(const Call &call) {
        if (made_) return target();
        report_error(std::string(call.selector()->s_name) + " before make");
        return nullptr;
    }

    void erase(Call &call) {
        Window *w = made_target(call);
        if (w == nullptr) return;
        w->erase(erase_);
    }

    // The scene node, then everything drawing into the window, then the swap.
    void drawswap(Call &call) {
        Window *w = made_target(call);
        if (w == nullptr) return;
        if (Node *node = world_node()) node->render_frame(w, camera_);
        std::optional<Rgba> pending_erase;
        Surface &target = w->back_with_erase(&pending_erase);
        // What draws into the window itself (the node's capture shown on a plane) is seen as a
        // flat picture; the camera is the world's, the node's. A window that only shows the
        // capture becomes a copy of it, made when the window is read or shown.
        if (std::string why =
                draw_everything_into(drawto_, target, pending_erase, {}, &drawing_, {}, w->fsaa(), true);
            say_once(failure_said_, why))
            report_error(why);
        w->swap();
    }

    // Everything a frame reads, first and together.
    uint64_t seen_ = 0;  // attribute version plus registry generation when target() last looked
    symbol *drawto_ = nullptr;
    Rgba erase_;
    bool made_ = false;
    render::Camera camera_;
    Window *window_ = nullptr;
    NodeRef node_;
    DrawingLookup drawing_;  // what draws into the window
    std::string failure_said_;
};

}  // namespace

std::unique_ptr<zel::LibraryObject> make_render(symbol *drawto) {
    return std::make_unique<Render>(drawto);
}

// (class symbol, count, atoms): the context name and a long.
std::unique_ptr<zel::LibraryObject> make_render_from_slots(const Slots &slots) {
    auto count = reinterpret_cast<intptr_t>(slots[1]);
    auto *args = static_cast<atom *>(slots[2]);
    symbol *drawto = _zel_sym_nothing;
    if (count >= 1 && args != nullptr && args[0].a_type == KOV_A_SYM) drawto = args[0].a_w.w_sym;
    return std::make_unique<Render>(drawto);
}

}  // namespace kov::companions
