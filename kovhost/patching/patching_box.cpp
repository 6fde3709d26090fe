// The patching boxes' shared dispatch, attributes, creation arguments and argument checks.
#include "kovhost/patching/patching_box.hpp"

#include <cmath>
#include <string>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/getter.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/symbols.hpp"

namespace kov::patching {

PatchingBox::PatchingBox(const BoxClass &cls, int outlets) : NativeObject(cls.name), cls_(&cls) {
    // Each new outlet stands leftmost: made right to left, they read left to right.
    outlets_.resize(static_cast<size_t>(outlets));
    for (int k = outlets - 1; k >= 0; --k) outlets_[static_cast<size_t>(k)] = add_outlet(*this, nullptr);
}

PatchingBox::~PatchingBox() = default;

kov_err PatchingBox::call_typed(symbol *sel, std::span<atom> args, atom *) {
    const BoxMethod *anything = nullptr;
    for (const BoxMethod &m : cls_->methods) {
        if (std::string_view(m.selector) == sel->s_name) {
            (this->*m.run)(args);
            return KOV_ERR_NONE;
        }
        if (std::string_view(m.selector) == "anything") anything = &m;
    }
    // A class that takes any message takes it once no row and no attribute has the name.
    if (anything && !has_attr(sel)) {
        (this->*anything->run)(args);
        return KOV_ERR_NONE;
    }
    return KOV_ERR_GENERIC;  // an attribute's name, or a message it does not understand
}

kov_err PatchingBox::attr_get(symbol *name, int32_t *ac, atom **av) {
    for (const BoxAttr &a : cls_->attrs)
        if (std::string_view(a.name) == name->s_name) {
            std::vector<atom> v = (this->*a.get)();
            return answer_atoms(v, ac, av);
        }
    return KOV_ERR_GENERIC;
}

kov_err PatchingBox::attr_set(symbol *name, std::span<atom> value) {
    for (const BoxAttr &a : cls_->attrs)
        if (std::string_view(a.name) == name->s_name) {
            (this->*a.set)(value);
            return KOV_ERR_NONE;  // a refused value has had its line
        }
    return KOV_ERR_GENERIC;
}

bool PatchingBox::has_attr(symbol *name) const {
    for (const BoxAttr &a : cls_->attrs)
        if (std::string_view(a.name) == name->s_name) return true;
    return false;
}

void PatchingBox::describe(NativeReference &out) const {
    for (const BoxMethod &m : cls_->methods) out.methods.push_back(m.selector);
    for (const BoxAttr &a : cls_->attrs) out.attributes.push_back({a.name, a.type, (this->*a.get)()});
}

std::vector<atom> PatchingBox::apply_creation_attrs(std::span<atom> args) {
    auto is_attr = [](const atom &a) { return a.a_type == KOV_A_SYM && a.a_w.w_sym->s_name[0] == '@'; };
    size_t i = 0;
    std::vector<atom> leading;
    while (i < args.size() && !is_attr(args[i])) leading.push_back(args[i++]);
    while (i < args.size()) {
        symbol *attr = intern(args[i].a_w.w_sym->s_name + 1);
        size_t end = i + 1;
        while (end < args.size() && !is_attr(args[end])) ++end;
        if (!has_attr(attr))
            refuse(std::string("no attribute ") + attr->s_name);
        else
            attr_set(attr, args.subspan(i + 1, end - i - 1));
        i = end;
    }
    return leading;
}

void PatchingBox::send(int k, symbol *selector, std::span<const atom> args) {
    outlet_send(*outlets_[static_cast<size_t>(k)], selector, args);
}

void PatchingBox::send_bang(int k) {
    send(k, intern("bang"), {});
}

void PatchingBox::send_float(int k, double v) {
    atom a{};
    atom_setfloat(&a, v);
    send(k, intern("float"), {&a, 1});
}

void PatchingBox::send_long(int k, atom_long v) {
    atom a{};
    atom_setlong(&a, v);
    send(k, intern("int"), {&a, 1});
}

void PatchingBox::refuse(std::string_view why) const {
    console(this, why);
}

bool number_at(const PatchingBox &box, std::span<const atom> args, size_t i, const char *what, double *out) {
    if (i >= args.size()) {
        box.refuse(std::string(what) + " is missing");
        return false;
    }
    const atom &a = args[i];
    if (a.a_type != KOV_A_LONG && a.a_type != KOV_A_FLOAT) {
        box.refuse(std::string(what) + " must be a number, not " + format_atom(a));
        return false;
    }
    double v = a.a_type == KOV_A_LONG ? double(a.a_w.w_long) : a.a_w.w_float;
    if (!std::isfinite(v)) {
        box.refuse(std::string(what) + " must be a finite number, not " + format_atom(a));
        return false;
    }
    *out = v;
    return true;
}

bool count_is(const PatchingBox &box, std::span<const atom> args, size_t n, const char *what) {
    if (args.size() == n) return true;
    box.refuse(std::string(what) + " takes " + std::to_string(n) + (n == 1 ? " value" : " values") +
               ", not " + std::to_string(args.size()));
    return false;
}

std::string number_text(double v) {
    return format_float(v);
}

std::vector<atom> floats(std::initializer_list<double> v) {
    std::vector<atom> out(v.size());
    size_t i = 0;
    for (double d : v) atom_setfloat(&out[i++], d);
    return out;
}

std::vector<atom> longs(std::initializer_list<atom_long> v) {
    std::vector<atom> out(v.size());
    size_t i = 0;
    for (atom_long l : v) atom_setlong(&out[i++], l);
    return out;
}

const BoxClass *find_box_class(std::string_view name) {
    for (const BoxClass *c : box_classes())
        if (name == c->name) return c;
    return nullptr;
}

}  // namespace kov::patching
