// The scene node companion.
#include "kovhost/companions/node.hpp"

#include <string>
#include <unordered_set>

#include "kovhost/api/interned.hpp"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/renderer.hpp"
#include "kovhost/zel/registry.hpp"

namespace kov::companions {

using namespace zel;

namespace {
std::unordered_set<const Node *> &live_nodes() {
    static std::unordered_set<const Node *> nodes;
    return nodes;
}
}  // namespace

bool node_alive(const Node *node) {
    return node != nullptr && live_nodes().contains(node);
}

Node::Node(symbol *drawto) : LibraryObject("zel_gl_node"), final_pass_(_zel_sym_nothing) {
    add_attr("name", AttrType::sym, {sym_atom(zel_symbol_unique())});
    add_attr("out_name", AttrType::sym, {sym_atom(zel_symbol_unique())});
    add_attr("capture", AttrType::long_, {long_atom(0)});
    add_attr("dim", AttrType::long_, {long_atom(640), long_atom(480)});
    add_attr("adapt", AttrType::long_, {long_atom(1)});
    add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    add_attr("erase_color", AttrType::float_,
             {float_atom(kFreshEraseGrey), float_atom(kFreshEraseGrey), float_atom(kFreshEraseGrey),
              float_atom(1)});
    add_attr("fsaa", AttrType::long_, {long_atom(0)});
    add_attr("position", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("rotate", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0), float_atom(1)});
    add_attr("quat", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0), float_atom(1)});
    add_attr("rotatexyz", AttrType::float_, {float_atom(0), float_atom(0), float_atom(0)});
    add_attr("scale", AttrType::float_, {float_atom(1), float_atom(1), float_atom(1)});
    add_attr("zel_world", AttrType::long_, {long_atom(0)});
    add_attr("automatic_video", AttrType::long_, {long_atom(0)});
    register_by_name();
    live_nodes().insert(this);
}

Node::~Node() {
    live_nodes().erase(this);
}

Window *Node::window() const {
    return find_registered_as<Window>(get_sym(S<"drawto">()));
}

void Node::size_texture(Window *w) {
    if (!texture_) return;
    if (get_long(S<"adapt">()) != 0 && w != nullptr) {
        Geometry g = w->geometry();
        texture_->resize(int(g.width), int(g.height));
    } else {
        texture_->resize(int(get_long(S<"dim">(), 0)), int(get_long(S<"dim">(), 1)));
    }
}

void Node::render_frame(Window *w) {
    if (texture_) {
        size_texture(w);
        float c[4];
        get_floats(S<"erase_color">(), c, 4);
        draw_everything_into(name(), texture_->surface(), to_rgba(c), view());
    } else if (w != nullptr) {
        draw_everything_into(name(), w->back_surface(), std::nullopt, view());
    }
}

View Node::view() const {
    View v;
    v.rotation = normalized({get_float(S<"quat">(), 0), get_float(S<"quat">(), 1), get_float(S<"quat">(), 2),
                             get_float(S<"quat">(), 3)});
    for (size_t i = 0; i < 3; ++i) v.position[i] = get_float(S<"position">(), i);
    return v;
}

void Node::set_final_pass(symbol *texture_name) {
    final_pass_ = texture_name != nullptr ? texture_name : _zel_sym_nothing;
}

const MethodTable &Node::methods() const {
    static constexpr Method rows[] = {on<&Node::getfinalpassoutname>("getfinalpassoutname")};
    static const MethodTable table(rows);
    return table;
}

void Node::getfinalpassoutname(Call &call) {
    call.answer_symbol(final_pass_);
}

bool Node::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"dim">()) {
        for (auto &v : value)
            if (atom_getlong(&v) < 1 || atom_getlong(&v) > 16384) {
                report_error("dim needs two sizes between 1 and 16384");
                return false;
            }
    } else if (name == S<"out_name">()) {
        symbol *s = value[0].a_w.w_sym;
        void *holder = zel_object_findregistered(s);
        if (s == _zel_sym_nothing || (holder != nullptr && (!texture_ || holder != texture_->handle()))) {
            report_error(std::string("out_name ") + s->s_name + " is empty or already in use");
            return false;
        }
    }
    return true;
}

void Node::changed(symbol *name, const std::vector<atom> &old) {
    if (name == S<"capture">()) {
        bool on = get_long(S<"capture">()) != 0;
        if (on && !texture_) {
            texture_ = std::make_unique<Texture>(get_sym(S<"out_name">()), int(get_long(S<"dim">(), 0)),
                                                 int(get_long(S<"dim">(), 1)));
            set_host_owned(*texture_);
            size_texture(window());
        } else if (!on) {
            texture_.reset();
        }
    } else if (name == S<"out_name">() && texture_ && old[0].a_w.w_sym != get_sym(S<"out_name">())) {
        atom v = sym_atom(get_sym(S<"out_name">()));
        texture_->attr_set(_zel_sym_name, std::span<atom>(&v, 1));
    } else if (name == S<"dim">() || name == S<"adapt">()) {
        size_texture(window());
    }
}

Node *node_of(void *handle) {
    return dynamic_cast<Node *>(from_handle(handle, "node_of"));
}

}  // namespace kov::companions
