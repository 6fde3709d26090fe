// The scene node companion.
#include "kovhost/companions/node.hpp"

#include <array>
#include <string>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/final_pass.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

using namespace zel;

void NodeRef::set(Node *node) {
    if (node == node_) return;
    if (node_ != nullptr) std::erase(node_->refs_, this);
    node_ = node;
    if (node_ != nullptr) node_->refs_.push_back(this);
}

Node::Node(symbol *drawto) : LibraryObject("zel_gl_node"), final_pass_(_zel_sym_nothing) {
    add_attr("name", AttrType::sym, {sym_atom(unique_name())});
    add_attr("out_name", AttrType::sym, {sym_atom(unique_name())});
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
}

Node::~Node() {
    for (NodeRef *ref : refs_) ref->node_ = nullptr;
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

void Node::keep_texture(bool wanted) {
    if (wanted && !texture_) {
        texture_ = std::make_unique<Texture>(get_sym(S<"out_name">()), int(get_long(S<"dim">(), 0)),
                                             int(get_long(S<"dim">(), 1)));
        set_host_owned(*texture_);
        size_texture(window());
    } else if (!wanted) {
        texture_.reset();
    }
}

void Node::render_frame(Window *w, const render::Camera &camera) {
    // In place, not copied: drawables only draw into their target, and nothing asks the node
    // for its values again (which is when they are worked out anew) until the frame is done.
    const FrameValues &f = frame_values();
    camera_ = camera;
    // A final pass works on the frame, so the frame is captured for it whatever capture says.
    FinalPass *pass = final_pass_for(f.name);
    keep_texture(pass != nullptr || f.capture);
    if (texture_) {
        size_texture(w);
        // Every pixel is cleared or covered: a window still showing the last frame lazily takes
        // the capture's device image for it instead of a copy.
        texture_->surface().will_be_replaced();
        if (std::string why =
                draw_everything_into(f.name, texture_->surface(), f.erase, view_, &drawing_, camera, f.fsaa);
            say_once(failure_said_, why))
            report_error(why);
        if (pass != nullptr) pass->run_final(*texture_);
    } else if (w != nullptr) {
        // Straight into the window: the window's pending erase is this list's clear.
        std::optional<zel::Rgba> erase;
        zel::Surface &back = w->back_with_erase(&erase);
        if (std::string why = draw_everything_into(f.name, back, erase, view_, &drawing_, camera, w->fsaa());
            say_once(failure_said_, why))
            report_error(why);
    }
}

const Node::FrameValues &Node::frame_values() const {
    FrameValues &f = frame_values_;
    if (f.version == attributes_version()) return f;
    float c[4];
    get_floats(S<"erase_color">(), c, 4);
    f.erase = to_rgba(c);
    f.fsaa = get_long(S<"fsaa">()) != 0;
    f.capture = get_long(S<"capture">()) != 0;
    f.name = name();
    View &v = view_;
    v = View{};
    v.rotation = normalized({get_float(S<"quat">(), 0), get_float(S<"quat">(), 1), get_float(S<"quat">(), 2),
                             get_float(S<"quat">(), 3)});
    for (size_t i = 0; i < 3; ++i) {
        v.position[i] = get_float(S<"position">(), i);
        v.scale[i] = get_float(S<"scale">(), i);
    }
    f.version = attributes_version();
    return f;
}

View Node::view() const {
    frame_values();
    return view_;
}

void Node::keep_turns_in_step(symbol *changed) {
    Quat q;
    if (changed == S<"quat">()) {
        q = view().rotation;
    } else if (changed == S<"rotate">()) {
        q = from_axis_angle(get_float(S<"rotate">(), 0), get_float(S<"rotate">(), 1),
                            get_float(S<"rotate">(), 2), get_float(S<"rotate">(), 3));
    } else {
        q = from_euler_xyz(get_float(S<"rotatexyz">(), 0), get_float(S<"rotatexyz">(), 1),
                           get_float(S<"rotatexyz">(), 2));
    }
    // The other two follow; the one set keeps the values it was given.
    if (changed != S<"quat">())
        store(S<"quat">(), {float_atom(q.x), float_atom(q.y), float_atom(q.z), float_atom(q.w)});
    if (changed != S<"rotate">()) {
        std::array<double, 4> r = to_axis_angle(q);
        store(S<"rotate">(), {float_atom(r[0]), float_atom(r[1]), float_atom(r[2]), float_atom(r[3])});
    }
    if (changed != S<"rotatexyz">()) {
        std::array<double, 3> e = to_euler_xyz(q);
        store(S<"rotatexyz">(), {float_atom(e[0]), float_atom(e[1]), float_atom(e[2])});
    }
}

void Node::set_final_pass(symbol *texture_name) {
    final_pass_ = texture_name != nullptr ? texture_name : _zel_sym_nothing;
}

const MethodTable &Node::methods() const {
    static constexpr Method rows[] = {on<&Node::getfinalpassoutname>("getfinalpassoutname")};
    static const MethodTable table(rows);
    return table;
}

symbol *Node::final_pass_output() const {
    if (final_pass_ != _zel_sym_nothing) return final_pass_;
    FinalPass *pass = final_pass_for(name());
    return pass != nullptr ? pass->final_output() : _zel_sym_nothing;
}

void Node::getfinalpassoutname(Call &call) {
    call.answer_symbol(final_pass_output());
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
        void *holder = registered_handle(s);
        if (s == _zel_sym_nothing || (holder != nullptr && (!texture_ || holder != texture_->handle()))) {
            report_error(std::string("out_name ") + s->s_name + " is empty or already in use");
            return false;
        }
    }
    return true;
}

void Node::changed(symbol *name, const std::vector<atom> &old) {
    if (name == S<"capture">()) {
        keep_texture(get_long(S<"capture">()) != 0 || final_pass_for(LibraryObject::name()) != nullptr);
    } else if (name == S<"out_name">() && texture_ && old[0].a_w.w_sym != get_sym(S<"out_name">())) {
        atom v = sym_atom(get_sym(S<"out_name">()));
        texture_->attr_set(_zel_sym_name, std::span<atom>(&v, 1));
    } else if (name == S<"dim">() || name == S<"adapt">()) {
        size_texture(window());
    } else if (name == S<"quat">() || name == S<"rotate">() || name == S<"rotatexyz">()) {
        keep_turns_in_step(name);
    }
}

Node *node_of(void *handle) {
    return dynamic_cast<Node *>(from_handle(handle, "node_of"));
}

}  // namespace kov::companions
