// The C entries that read and set attribute values (object_attr_*, zel_attr_*, touch) and the
// "@name value..." creation arguments, over the shared set and get paths of attributes.cpp.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "kovhost/api/attribute_calls.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

using namespace kov;

using contract::enter;
using contract::enter_on;
using contract::row;

namespace {

// "@name" in an argument list starts the values of attribute name.
bool is_keyword(const atom &a) {
    return a.a_type == KOV_A_SYM && a.a_w.w_sym && a.a_w.w_sym->s_name[0] == '@';
}

// Reads every value into a fresh array; empty on failure.
std::vector<atom> read_all(HostObject &o, symbol *name) {
    int32_t ac = 0;
    atom *av = nullptr;
    if (get_attribute(o, name, &ac, &av) != KOV_ERR_NONE || !av) return {};
    std::vector<atom> out(av, av + std::max(ac, 0));
    zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
    return out;
}

atom_long first_long(const std::vector<atom> &v) {
    return v.empty() ? 0 : atom_getlong(&v[0]);
}

symbol *first_sym(const std::vector<atom> &v) {
    return v.empty() ? nullptr : atom_getsym(&v[0]);
}

// Whether a set of this attribute from outside main and low waits for low instead.
bool set_waits_for_low(void *x, symbol *name) {
    HostObject *h = find_live(x);
    PluginBox *b = h != nullptr ? h->as_plugin_box() : nullptr;
    AttrObject *a = b != nullptr && name != nullptr ? b->cls()->find_attr(name) : nullptr;
    return a != nullptr && (a->flags() & KOV_ATTR_SET_USURP_LOW) != 0;
}

// An attribute set enters its row like any entry, except that from outside main and low it
// is allowed when the attribute asks for its sets on low: set_attribute queues it there.
// values() builds the atoms inside the guard, since that may allocate.
template <std::size_t R, typename Values>
kov_err enter_set(void *x, symbol *name, Values &&values) noexcept {
    static_assert(contract::kEntries[R].queues_sets);
    if (!set_waits_for_low(x, name)) contract::check(contract::kEntries[R]);
    return contract::guarded<R>(KOV_ERR_GENERIC, [&] {
        HostObject *o = from_handle(x, contract::kEntries[R].name.data());
        if (!o) return KOV_ERR_GENERIC;
        auto v = values();
        return set_attribute(*o, name, std::span<atom>(v));
    });
}

std::vector<atom> long_atom(atom_long l) {
    atom a;
    atom_setlong(&a, l);
    return {a};
}

std::vector<atom> sym_atom(symbol *s) {
    atom a;
    atom_setsym(&a, s);
    return {a};
}

// Fills at most max values with convert(atom) from the attribute's values.
template <typename T, typename Convert>
long fill_array(HostObject &o, symbol *name, long max, T *vals, Convert convert) {
    auto v = read_all(o, name);
    if (!vals || max <= 0) return 0;
    long n = std::min(max, static_cast<long>(v.size()));
    for (long i = 0; i < n; ++i) vals[i] = convert(&v[i]);
    return n;
}

}  // namespace

extern "C" {

kov_err object_attr_getvalueof(void *x, symbol *name, int32_t *ac, atom **av) noexcept {
    return enter_on<row("object_attr_getvalueof")>(
        x, KOV_ERR_GENERIC, [&](HostObject &o) { return get_attribute(o, name, ac, av); });
}

kov_err object_attr_setvalueof(void *x, symbol *name, int32_t ac, atom *av) noexcept {
    return enter_set<row("object_attr_setvalueof")>(x, name, [&] {
        std::span<atom> v = atom_span(ac, av);
        return std::vector<atom>(v.begin(), v.end());
    });
}

atom_long object_attr_getlong(void *x, symbol *name) noexcept {
    return enter_on<row("object_attr_getlong")>(x, atom_long{0},
                                                [&](HostObject &o) { return first_long(read_all(o, name)); });
}

symbol *object_attr_getsym(void *x, symbol *name) noexcept {
    return enter_on<row("object_attr_getsym")>(x, static_cast<symbol *>(nullptr),
                                               [&](HostObject &o) { return first_sym(read_all(o, name)); });
}

kov_err object_attr_setlong(void *x, symbol *name, atom_long l) noexcept {
    return enter_set<row("object_attr_setlong")>(x, name, [&] { return long_atom(l); });
}

kov_err object_attr_setsym(void *x, symbol *name, symbol *s) noexcept {
    return enter_set<row("object_attr_setsym")>(x, name, [&] { return sym_atom(s); });
}

kov_err object_attr_setchar(void *x, symbol *name, unsigned char c) noexcept {
    return enter_set<row("object_attr_setchar")>(x, name, [&] { return long_atom(c); });
}

kov_err object_attr_setfloat_array(void *x, symbol *name, long count, float *vals) noexcept {
    return enter_set<row("object_attr_setfloat_array")>(x, name, [&] {
        std::vector<atom> v(vals ? static_cast<size_t>(std::max(count, 0L)) : 0);
        for (size_t i = 0; i < v.size(); ++i) atom_setfloat(&v[i], vals[i]);
        return v;
    });
}

kov_err object_attr_touch(void *x, symbol *name) noexcept {
    return enter_on<row("object_attr_touch")>(x, KOV_ERR_GENERIC, [&](HostObject &o) {
        if (!name) return KOV_ERR_GENERIC;
        if (!o.has_attr(name)) {
            console(&o, std::string("no attribute ") + name->s_name);
            return KOV_ERR_GENERIC;
        }
        trace::touch(&o, name);
        return KOV_ERR_NONE;
    });
}

atom_long zel_attr_getlong(void *x, symbol *name) noexcept {
    return enter_on<row("zel_attr_getlong")>(x, atom_long{0},
                                             [&](HostObject &o) { return first_long(read_all(o, name)); });
}

symbol *zel_attr_getsym(void *x, symbol *name) noexcept {
    return enter_on<row("zel_attr_getsym")>(x, static_cast<symbol *>(nullptr),
                                            [&](HostObject &o) { return first_sym(read_all(o, name)); });
}

long zel_attr_getlong_array(void *x, symbol *name, long max, atom_long *vals) noexcept {
    return enter_on<row("zel_attr_getlong_array")>(x, 0L, [&](HostObject &o) {
        return fill_array(o, name, max, vals, [](const atom *a) { return atom_getlong(a); });
    });
}

long zel_attr_getfloat_array(void *x, symbol *name, long max, float *vals) noexcept {
    return enter_on<row("zel_attr_getfloat_array")>(x, 0L, [&](HostObject &o) {
        return fill_array(o, name, max, vals,
                          [](const atom *a) { return static_cast<float>(atom_getfloat(a)); });
    });
}

kov_err zel_attr_setlong(void *x, symbol *name, atom_long l) noexcept {
    return enter_set<row("zel_attr_setlong")>(x, name, [&] { return long_atom(l); });
}

kov_err zel_attr_setsym(void *x, symbol *name, symbol *s) noexcept {
    return enter_set<row("zel_attr_setsym")>(x, name, [&] { return sym_atom(s); });
}

kov_err zel_attr_setlong_array(void *x, symbol *name, long count, atom_long *vals) noexcept {
    return enter_set<row("zel_attr_setlong_array")>(x, name, [&] {
        std::vector<atom> v(vals ? static_cast<size_t>(std::max(count, 0L)) : 0);
        for (size_t i = 0; i < v.size(); ++i) atom_setlong(&v[i], vals[i]);
        return v;
    });
}

kov_err kov_zel_attr_args(void *x, long ac, atom *av) noexcept {
    return enter_on<row("kov_zel_attr_args")>(x, KOV_ERR_GENERIC, [&](HostObject &o) {
        if (!av || ac <= 0) return KOV_ERR_NONE;
        long i = 0;
        while (i < ac && !is_keyword(av[i])) ++i;
        kov_err result = KOV_ERR_NONE;
        while (i < ac) {
            long j = i + 1;
            while (j < ac && !is_keyword(av[j])) ++j;
            symbol *name = gensym(av[i].a_w.w_sym->s_name + 1);
            if (j == i + 1) {
                console(&o, std::string("@") + name->s_name + " needs a value");
                result = KOV_ERR_GENERIC;
            } else if (set_attribute(o, name, std::span<atom>(av + i + 1, static_cast<size_t>(j - i - 1))) !=
                       KOV_ERR_NONE) {
                result = KOV_ERR_GENERIC;
            }
            i = j;
        }
        return result;
    });
}

long kov_zel_attr_args_offset(short ac, atom *av) noexcept {
    return enter<row("kov_zel_attr_args_offset")>(0L, [&]() -> long {
        if (!av || ac <= 0) return 0;
        for (short i = 0; i < ac; ++i)
            if (is_keyword(av[i])) return i;
        return ac;
    });
}

}  // extern "C"
