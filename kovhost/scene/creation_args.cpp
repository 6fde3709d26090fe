// Creation arguments of host boxes.
#include "kovhost/scene/creation_args.hpp"

#include <string>

#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"

namespace kov::scene {
namespace {

bool is_keyword(const atom &a) {
    return a.a_type == KOV_A_SYM && a.a_w.w_sym != nullptr && a.a_w.w_sym->s_name[0] == '@';
}

}  // namespace

std::span<atom> leading_args(std::span<atom> args) {
    size_t n = 0;
    while (n < args.size() && !is_keyword(args[n])) ++n;
    return args.first(n);
}

void set_creation_attributes(const HostObject &box, zel::LibraryObject &target, std::span<atom> args) {
    size_t i = leading_args(args).size();
    while (i < args.size()) {
        size_t end = i + 1;
        while (end < args.size() && !is_keyword(args[end])) ++end;
        symbol *name = gensym(args[i].a_w.w_sym->s_name + 1);
        if (!target.has_attr(name))
            console(&box, std::string("no attribute ") + name->s_name);
        else if (end == i + 1)
            console(&box, std::string("@") + name->s_name + " needs a value");
        else
            target.attr_set(name, args.subspan(i + 1, end - i - 1));
        i = end;
    }
}

void refuse_extra_leading(const HostObject &box, std::span<atom> args, size_t takes, const char *what) {
    std::span<atom> leading = leading_args(args);
    if (leading.size() <= takes) return;
    console(&box, std::string("takes ") + what +
                      " before its @attributes: " + format_atoms(leading.subspan(takes)) + " left out");
}

}  // namespace kov::scene
