// The corner-pin companion and its box.
#include "kovhost/companions/cornerpin.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/render/image_rect.hpp"

namespace kov::companions {

using namespace zel;

constexpr const char *kCornerNames[4] = {"topleft", "topright", "bottomright", "bottomleft"};
// A handle is a white square in a black ring, centred on its corner; a press this near a
// corner takes it.
constexpr int kHandleRing = 9, kHandleInside = 7;
constexpr double kGrabDistance = 8;

Cornerpin::Cornerpin(symbol *drawto) : DrawnObject("zel_gl_cornerpin"), source_(_zel_sym_nothing) {
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("layer", AttrType::long_, {long_atom(0)});
    add_attr("enable_mouse", AttrType::long_, {long_atom(1)});
    add_attr("drawcorners", AttrType::long_, {long_atom(1)});
    add_attr("preserve_aspect", AttrType::long_, {long_atom(0)});
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    // How a matrix it shows is sampled: "linear" (the default: a small image shown large is
    // smooth, as a patch author expects of a picture) or "nearest" (texel for texel). A texture
    // is always shown texel for texel.
    add_attr("filter", AttrType::sym, {sym_atom(S<"linear">())});
    for (const char *corner : kCornerNames)
        add_attr(corner, AttrType::float_, {float_atom(0), float_atom(0)});
    corner_names_ = {S<"topleft">(), S<"topright">(), S<"bottomright">(), S<"bottomleft">()};
    read_switches();
    refile();
}

Quad Cornerpin::corners(int w, int h) const {
    Quad q = full_quad(w, h);
    for (size_t i = 0; i < 4; ++i)
        if (placed_[i]) q[i] = {get_float(corner_names_[i], 0), get_float(corner_names_[i], 1)};
    return q;
}

bool Cornerpin::source_size(int *w, int *h) const {
    HostObject *found = find_registered(source_);
    if (auto *t = dynamic_cast<Texture *>(found)) {
        *w = t->width();
        *h = t->height();
        return true;
    }
    if (auto *m = dynamic_cast<Matrix *>(found)) {
        PixelView view = m->rgba_to_read();
        *w = view.width;
        *h = view.height;
        return !view.empty();
    }
    return false;
}

Quad Cornerpin::where(int w, int h, int sw, int sh) const {
    Quad q = corners(w, h);
    if (get_long(S<"preserve_aspect">()) != 0) q = letterbox(q, sw, sh);
    return q;
}

bool Cornerpin::covers(const Surface &target, const View &view) const {
    if (!enable_ || source_ == _zel_sym_nothing) return false;
    // The source's size only: reading a texture's pixels here would take them off the device.
    int sw = 0, sh = 0;
    if (!source_size(&sw, &sh)) return false;
    std::optional<Quad> q =
        through(where(target.width(), target.height(), sw, sh), view, target.width(), target.height());
    std::optional<Placement> rect = q ? as_rect(*q) : std::nullopt;
    return rect && rect->left <= 0 && rect->top <= 0 && int64_t(rect->left) + rect->width >= target.width() &&
           int64_t(rect->top) + rect->height >= target.height();
}

void Cornerpin::read_switches() {
    enable_ = get_long(S<"enable">()) != 0;
    drawcorners_ = get_long(S<"drawcorners">()) != 0;
    linear_ = get_sym(S<"filter">()) == S<"linear">();
}

void Cornerpin::add_to(render::DrawList &list) {
    size_ = Size{list.width(), list.height()};
    if (!enable_) return;
    if (source_ != _zel_sym_nothing) add_source(list);
    if (drawcorners_) add_handles(list);
}

namespace {

// A square of one colour in target pixels, over what is drawn before it.
void add_square(render::DrawList &list, int left, int top, int size, Rgba c) {
    render::DrawItem item;
    item.space = render::Space::pixels;
    item.depth_test = false;
    const std::array<float, 4> colour{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    const float l = float(left), t = float(top), r = float(left + size), b = float(top + size);
    std::span<render::Vertex> v = list.add(item, 6);
    const std::array<float, 3> at[6] = {{l, t, 0}, {r, t, 0}, {r, b, 0}, {l, t, 0}, {r, b, 0}, {l, b, 0}};
    for (size_t i = 0; i < 6; ++i) v[i].position = at[i], v[i].colour = colour;
}

}  // namespace

void Cornerpin::add_source(render::DrawList &list) {
    HostObject *found = find_registered(source_);
    render::DrawItem item;
    int sw = 0, sh = 0;
    if (auto *t = dynamic_cast<Texture *>(found)) {
        item.texture.surface = &t->surface();
        item.texture.rows = t->height();
        sw = t->width(), sh = t->height();
    } else if (auto *m = dynamic_cast<Matrix *>(found)) {
        PixelView pixels = m->rgba_to_read();
        if (pixels.empty()) {
            report_error(std::string("can't show matrix ") + source_->s_name + ": it isn't 4 planes of char");
            return;
        }
        item.texture.pixels = pixels;
        item.texture.changes = m->changes();
        item.texture.staging = &staging_;
        item.texture.filter = linear_ ? render::Filter::linear : render::Filter::nearest;
        sw = pixels.width, sh = pixels.height;
    } else {
        report_error(std::string("no matrix or texture named ") + source_->s_name);
        return;
    }
    render::add_image_quad(list, item, where(list.width(), list.height(), sw, sh));
}

void Cornerpin::add_handles(render::DrawList &list) {
    // Handles stay square on the screen: at the corners as the camera and the scene node's
    // view show them (a corner behind the eye has none).
    const Quad q = corners(list.width(), list.height());
    const double half = list.height() / 2.0, cx = list.width() / 2.0;
    const render::DrawItem plane;
    const render::Mat4 to_clip = list.model_to_clip(plane);
    for (const Point &corner : q) {
        render::Vertex v;
        v.position = {float((corner.x - cx) / half), float((half - corner.y) / half), 0};
        const render::Landed p = render::land(list, to_clip, plane, v);
        if (p.w == 0) continue;
        // The camera's matrices are floats: a corner a rounding away from a whole pixel is on it.
        auto pixel = [](double c) {
            const double r = std::round(c);
            return int(std::fabs(c - r) < 1e-3 ? r : std::floor(c));
        };
        const int x = pixel(p.x), y = pixel(p.y);
        add_square(list, x - kHandleRing / 2, y - kHandleRing / 2, kHandleRing, Rgba{0, 0, 0, 255});
        add_square(list, x - kHandleInside / 2, y - kHandleInside / 2, kHandleInside,
                   Rgba{255, 255, 255, 255});
    }
}

Cornerpin::Size Cornerpin::target_size() const {
    if (size_.width != 0) return size_;
    if (const Window *w = window_of_context(draws_into()))
        return {int(w->geometry().width), int(w->geometry().height)};
    return {640, 480};
}

std::span<const atom> Cornerpin::read(symbol *name, std::vector<atom> &scratch) const {
    // A corner nobody placed follows the corner of what it draws into.
    for (size_t i = 0; i < 4; ++i)
        if (name == corner_names_[i] && !placed_[i]) {
            const Size size = target_size();
            Point p = full_quad(size.width, size.height)[i];
            scratch = {float_atom(p.x), float_atom(p.y)};
            return scratch;
        }
    return LibraryObject::read(name, scratch);
}

void Cornerpin::changed(symbol *name, const std::vector<atom> &) {
    if (name == S<"drawto">() || name == S<"layer">()) refile();
    if (name == S<"enable">() || name == S<"drawcorners">() || name == S<"filter">()) read_switches();
    for (size_t i = 0; i < 4; ++i)
        if (name == corner_names_[i]) placed_[i] = true;
}

int Cornerpin::mouse_rank() const {
    return 0;  // before the mouse manipulator: a press on a corner drags the corner
}

bool Cornerpin::hears(const Window &window) const {
    return get_long(S<"enable">()) != 0 && get_long(S<"enable_mouse">()) != 0 &&
           window_of_context(draws_into()) == &window;
}

bool Cornerpin::take_mouse(Window &window, const MouseEvent &e) {
    // Window pixels to the pixels of what it draws into (a scene node's capture may be sized
    // apart from the window).
    Geometry g = window.geometry();
    const Size size = target_size();
    const double x = e.x * size.width / double(std::max(1L, g.width));
    const double y = e.y * size.height / double(std::max(1L, g.height));
    if (e.kind == MouseKind::press) {
        Quad q = corners(size.width, size.height);
        dragged_ = -1;
        double best = kGrabDistance;
        for (int i = 0; i < 4; ++i) {
            const double d = std::hypot(q[size_t(i)].x - x, q[size_t(i)].y - y);
            if (d <= best) best = d, dragged_ = i;
        }
        if (dragged_ < 0) return false;
        // Every corner now stays where it is shown, not only the one moved.
        for (size_t i = 0; i < 4; ++i)
            if (!placed_[i])
                store(corner_names_[i], {float_atom(q[i].x), float_atom(q[i].y)}), placed_[i] = true;
        return true;
    }
    if (e.kind == MouseKind::wheel || dragged_ < 0) return false;
    atom v[2] = {float_atom(x), float_atom(y)};
    attr_set(corner_names_[size_t(dragged_)], std::span<atom>(v, 2));
    if (e.kind == MouseKind::release) dragged_ = -1;
    return true;
}

void Cornerpin::take_source(symbol *sel, long ac, const atom *av) {
    if (ac < 1 || av == nullptr || av[0].a_type != KOV_A_SYM) {
        report_error(std::string(sel->s_name) + " needs a name");
        return;
    }
    source_ = av[0].a_w.w_sym;
}

const MethodTable &Cornerpin::methods() const {
    static constexpr Method rows[] = {
        on<&Cornerpin::show>("zel_gl_texture"),
        on<&Cornerpin::show>("zel_matrix"),
        on<&Cornerpin::reset_corners>("resetcorners"),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

bool Cornerpin::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"filter">() &&
        (value.empty() || value[0].a_type != KOV_A_SYM ||
         (value[0].a_w.w_sym != S<"nearest">() && value[0].a_w.w_sym != S<"linear">()))) {
        report_error("filter must be nearest or linear");
        return false;
    }
    return true;
}

void Cornerpin::reset_corners(Call &) {
    placed_ = {};
    dragged_ = -1;
}

void Cornerpin::show(Call &call) {
    std::span<const atom> args = call.atoms();
    take_source(call.selector(), long(args.size()), args.data());
}

}  // namespace kov::companions
