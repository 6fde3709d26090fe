// The corner-pin companion and its box.
#include "kovhost/companions/cornerpin.hpp"

#include <string>

#include "kovhost/api/interned.hpp"
#include "kovhost/companions/renderer.hpp"
#include "kovhost/zel/matrix.hpp"
#include "kovhost/zel/registry.hpp"
#include "kovhost/zel/texture.hpp"

namespace kov::companions {

using namespace zel;

Cornerpin::Cornerpin(symbol *drawto) : LibraryObject("zel_gl_cornerpin"), source_(_zel_sym_nothing) {
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("layer", AttrType::long_, {long_atom(0)});
    add_attr("enable_mouse", AttrType::long_, {long_atom(1)});
    add_attr("drawcorners", AttrType::long_, {long_atom(1)});
    add_attr("preserve_aspect", AttrType::long_, {long_atom(0)});
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    refile();
}

void Cornerpin::changed(symbol *name, const std::vector<atom> &) {
    if (name == S<"drawto">() || name == S<"layer">()) refile();
}

symbol *Cornerpin::draws_into() const {
    return get_sym(S<"drawto">());
}
long Cornerpin::layer() const {
    return long(get_long(S<"layer">()));
}

bool Cornerpin::covers(const Surface &target) const {
    if (get_long(S<"enable">()) == 0 || source_ == _zel_sym_nothing) return false;
    // The source's size only: reading a texture's pixels here would take them off the device.
    HostObject *found = find_registered(source_);
    int sw = 0, sh = 0;
    if (auto *t = dynamic_cast<Texture *>(found)) {
        sw = t->width();
        sh = t->height();
    } else if (auto *m = dynamic_cast<Matrix *>(found)) {
        PixelView view = m->rgba();
        sw = view.width;
        sh = view.height;
    }
    return image_covers(target.width(), target.height(), sw, sh, get_long(S<"preserve_aspect">()) != 0);
}

void Cornerpin::draw(Surface &target) {
    if (get_long(S<"enable">()) == 0 || source_ == _zel_sym_nothing) return;
    HostObject *found = find_registered(source_);
    bool preserve_aspect = get_long(S<"preserve_aspect">()) != 0;
    if (auto *t = dynamic_cast<Texture *>(found)) {
        renderer().draw_image(target, t->surface(), t->height(), preserve_aspect);
    } else if (auto *m = dynamic_cast<Matrix *>(found)) {
        PixelView view = m->rgba();
        if (view.empty()) {
            report_error(std::string("can't show matrix ") + source_->s_name + ": it isn't 4 planes of char");
            return;
        }
        renderer().draw_pixels(target, view, staging_, preserve_aspect);
    } else {
        report_error(std::string("no matrix or texture named ") + source_->s_name);
    }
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
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

void Cornerpin::show(Call &call) {
    std::span<const atom> args = call.atoms();
    take_source(call.selector(), long(args.size()), args.data());
}

}  // namespace kov::companions
