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

namespace kov::companions {

using namespace zel;

constexpr const char *kCornerNames[4] = {"topleft", "topright", "bottomright", "bottomleft"};
// A handle is a white square in a black ring, centred on its corner; a press this near a
// corner takes it.
constexpr int kHandleRing = 9, kHandleInside = 7;
constexpr double kGrabDistance = 8;

Cornerpin::Cornerpin(symbol *drawto) : LibraryObject("zel_gl_cornerpin"), source_(_zel_sym_nothing) {
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("layer", AttrType::long_, {long_atom(0)});
    add_attr("enable_mouse", AttrType::long_, {long_atom(1)});
    add_attr("drawcorners", AttrType::long_, {long_atom(1)});
    add_attr("preserve_aspect", AttrType::long_, {long_atom(0)});
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    for (const char *corner : kCornerNames)
        add_attr(corner, AttrType::float_, {float_atom(0), float_atom(0)});
    corner_names_ = {S<"topleft">(), S<"topright">(), S<"bottomright">(), S<"bottomleft">()};
    read_switches();
    refile();
}

symbol *Cornerpin::draws_into() const {
    return get_sym(S<"drawto">());
}
long Cornerpin::layer() const {
    return long(get_long(S<"layer">()));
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
        PixelView view = m->rgba();
        *w = view.width;
        *h = view.height;
        return !view.empty();
    }
    return false;
}

std::optional<Quad> Cornerpin::where(const Surface &target, const View &view, int sw, int sh) const {
    Quad q = corners(target.width(), target.height());
    if (get_long(S<"preserve_aspect">()) != 0) q = letterbox(q, sw, sh);
    return through(q, view, target.width(), target.height());
}

bool Cornerpin::covers(const Surface &target, const View &view) const {
    if (!enable_ || source_ == _zel_sym_nothing) return false;
    // The source's size only: reading a texture's pixels here would take them off the device.
    int sw = 0, sh = 0;
    if (!source_size(&sw, &sh)) return false;
    std::optional<Quad> q = where(target, view, sw, sh);
    std::optional<Placement> rect = q ? as_rect(*q) : std::nullopt;
    return rect && rect->left <= 0 && rect->top <= 0 && int64_t(rect->left) + rect->width >= target.width() &&
           int64_t(rect->top) + rect->height >= target.height();
}

void Cornerpin::read_switches() {
    enable_ = get_long(S<"enable">()) != 0;
    drawcorners_ = get_long(S<"drawcorners">()) != 0;
}

void Cornerpin::draw(Surface &target, const View &view) {
    size_ = Size{target.width(), target.height()};
    if (!enable_) return;
    if (source_ != _zel_sym_nothing) draw_source(target, view);
    if (drawcorners_) draw_handles(target, view);
}

void Cornerpin::draw_source(Surface &target, const View &view) {
    HostObject *found = find_registered(source_);
    int sw = 0, sh = 0;
    const bool sized = source_size(&sw, &sh);
    if (auto *t = dynamic_cast<Texture *>(found)) {
        if (std::optional<Quad> q = where(target, view, sw, sh))
            renderer().draw_image(target, t->surface(), t->height(), *q);
    } else if (auto *m = dynamic_cast<Matrix *>(found)) {
        if (!sized) {
            report_error(std::string("can't show matrix ") + source_->s_name + ": it isn't 4 planes of char");
            return;
        }
        if (std::optional<Quad> q = where(target, view, sw, sh))
            renderer().draw_pixels(target, m->rgba(), staging_, *q);
    } else {
        report_error(std::string("no matrix or texture named ") + source_->s_name);
    }
}

void Cornerpin::draw_handles(Surface &target, const View &view) {
    std::optional<Quad> at =
        through(corners(target.width(), target.height()), view, target.width(), target.height());
    if (!at) return;
    for (const Point &p : *at) {
        const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
        renderer().fill_rect(target, {x - kHandleRing / 2, y - kHandleRing / 2, kHandleRing, kHandleRing},
                             Rgba{0, 0, 0, 255});
        renderer().fill_rect(target,
                             {x - kHandleInside / 2, y - kHandleInside / 2, kHandleInside, kHandleInside},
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
    if (name == S<"enable">() || name == S<"drawcorners">()) read_switches();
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

void Cornerpin::reset_corners(Call &) {
    placed_ = {};
    dragged_ = -1;
}

void Cornerpin::show(Call &call) {
    std::span<const atom> args = call.atoms();
    take_source(call.selector(), long(args.size()), args.data());
}

}  // namespace kov::companions
