// The probe plug-in: one class, "probe", with a method of each kind, attributes with host
// and plug-in accessors, and three outlets.
#include "tests/plugins/probe_plugin.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

kov_class *probe_class = nullptr;
int32_t *free_counter = nullptr;

__attribute__((format(printf, 2, 3))) void note(probe_object *x, const char *fmt, ...) {
    char word[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(word, sizeof word, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(x->log);
    std::snprintf(x->log + n, sizeof x->log - n, "%s%s", n ? " " : "", word);
}

void *probe_new(symbol *, long ac, atom *av) {
    auto *x = static_cast<probe_object *>(kov_zel_object_alloc(probe_class, gensym("probe")));
    if (!x) return nullptr;
    x->guard1 = x->guard2 = x->guard3 = PROBE_GUARD;
    x->out_dump = outlet_new(x, nullptr);
    kov_zel_obex_dumpout_set(x, x->out_dump);
    x->out_bang = bangout(x);
    x->out_left = outlet_new(x, "zel_matrix");
    // A leading "fail" gives up after allocating: the host is left to clean up.
    if (ac > 0 && atom_getsym(av) == gensym("fail")) return nullptr;
    long skip = kov_zel_attr_args_offset(static_cast<short>(ac), av);
    kov_zel_attr_args(x, ac - skip, av + skip);
    note(x, "new");
    return x;
}

void probe_free(probe_object *x) {
    // The log goes with the record; a counter the tests own tells them it ran.
    if (free_counter) ++*free_counter;
    (void)x;
}

void probe_int(probe_object *x, atom_long n) {
    note(x, "int:%ld", static_cast<long>(n));
}
void probe_bang(probe_object *x) {
    note(x, "bang");
}
void probe_two(probe_object *x, atom_long a, atom_long b) {
    note(x, "two:%ld,%ld", static_cast<long>(a), static_cast<long>(b));
}
void probe_gimme(probe_object *x, symbol *s, long ac, atom *) {
    note(x, "gimme:%s:%ld", s->s_name, ac);
}
void probe_later(probe_object *x, symbol *, long ac, atom *av) {
    note(x, "later:%ld:%ld", ac, ac > 0 ? static_cast<long>(atom_getlong(av)) : -1);
}
void *probe_secret(probe_object *x, void *p1, void *p2) {
    note(x, "secret:%ld,%ld", static_cast<long>(reinterpret_cast<intptr_t>(p1)),
         static_cast<long>(reinterpret_cast<intptr_t>(p2)));
    return reinterpret_cast<void *>(static_cast<intptr_t>(77));
}
void probe_emit(probe_object *x) {
    atom a[2];
    atom_setlong(&a[0], 1);
    atom_setsym(&a[1], gensym("m"));
    outlet_anything(x->out_left, gensym("int"), 1, a);
    outlet_bang(x->out_bang);
    kov_zel_obex_dumpout(x, gensym("dump"), 2, a);
}
void probe_recreate(probe_object *x, atom_long texture) {
    zel_video_recreate_outlet(x, texture, &x->out_left);
}
// Hands the test its counter of frees: "counter" with the address in slot 1.
void *probe_counter(probe_object *, void *p1) {
    free_counter = static_cast<int32_t *>(p1);
    return nullptr;
}

// The plug-in's own accessors, following the getter protocol: allocate when asked.
kov_err plug_get(probe_object *x, void *, int32_t *ac, atom **av) {
    if (*ac == 0 || !*av) {
        *av = static_cast<atom *>(zel_getbytes(3 * static_cast<long>(sizeof(atom))));
        if (!*av) return KOV_ERR_OUT_OF_MEMORY;
        *ac = 3;
    }
    int32_t n = *ac < 3 ? *ac : 3;
    for (int32_t i = 0; i < n; ++i) atom_setlong(&(*av)[i], x->plug_value[i]);
    *ac = n;
    return KOV_ERR_NONE;
}
kov_err plug_set(probe_object *x, void *attr, int32_t ac, atom *av) {
    auto *name = static_cast<symbol *>(object_method_imp(attr, _zel_sym_getname, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr, nullptr));
    note(x, "set:%s:%ld", name ? name->s_name : "?", static_cast<long>(ac));
    for (int32_t i = 0; i < ac && i < 3; ++i) x->plug_value[i] = static_cast<int32_t>(atom_getlong(&av[i]));
    return KOV_ERR_NONE;
}

void *add_attr(const char *name, symbol *type, long count, kov_attr_getter g, kov_attr_setter s,
               long offset) {
    long flags = KOV_ATTR_GET_DEFER_LOW | KOV_ATTR_SET_USURP_LOW;
    void *attr = count == 1
                     ? zel_object_new_imp(_zel_sym_zel_attr_offset, const_cast<char *>(name), type,
                                          reinterpret_cast<void *>(flags), reinterpret_cast<void *>(g),
                                          reinterpret_cast<void *>(s), reinterpret_cast<void *>(offset),
                                          nullptr, nullptr)
                     : zel_object_new_imp(_zel_sym_zel_attr_offset_array, const_cast<char *>(name), type,
                                          reinterpret_cast<void *>(count), reinterpret_cast<void *>(flags),
                                          reinterpret_cast<void *>(g), reinterpret_cast<void *>(s), nullptr,
                                          reinterpret_cast<void *>(offset));
    kov_zel_class_addattr(probe_class, attr);
    return attr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void *) {
    probe_class = class_new("probe", KOV_METHOD(probe_new), KOV_METHOD(probe_free), sizeof(probe_object),
                            nullptr, KOV_ARG_ANY, 0);
    kov_zel_class_obex_setup(probe_class, offsetof(probe_object, obex));
    class_addmethod(probe_class, KOV_METHOD(probe_int), "int", KOV_ARG_LONG, 0);
    class_addmethod(probe_class, KOV_METHOD(probe_bang), "bang", 0);
    class_addmethod(probe_class, KOV_METHOD(probe_two), "two", KOV_ARG_LONG, KOV_ARG_LONG, 0);
    class_addmethod(probe_class, KOV_METHOD(probe_gimme), "gimme", KOV_ARG_ANY, 0);
    kov_zel_class_addmethod_defer_low(probe_class, KOV_METHOD(probe_later), "later");
    class_addmethod(probe_class, KOV_METHOD(probe_secret), "secret", KOV_ARG_PRIVATE, 0);
    class_addmethod(probe_class, KOV_METHOD(probe_emit), "emit", 0);
    class_addmethod(probe_class, KOV_METHOD(probe_recreate), "recreate", KOV_ARG_LONG, 0);
    class_addmethod(probe_class, KOV_METHOD(probe_counter), "counter", KOV_ARG_PRIVATE, 0);
    // "l" also names a method-free attribute that a "getl" message reads.
    add_attr("l", _zel_sym_long, 1, nullptr, nullptr, offsetof(probe_object, l));
    add_attr("f", _zel_sym_float32, 1, nullptr, nullptr, offsetof(probe_object, f));
    add_attr("s", _zel_sym_symbol, 1, nullptr, nullptr, offsetof(probe_object, s));
    add_attr("arr", _zel_sym_long, 3, nullptr, nullptr, offsetof(probe_object, arr));
    add_attr("fa", _zel_sym_float32, 2, nullptr, nullptr, offsetof(probe_object, fa));
    add_attr("d", _zel_sym_float64, 1, nullptr, nullptr, offsetof(probe_object, d));
    add_attr("usurp", _zel_sym_long, 1, nullptr, nullptr, offsetof(probe_object, usurp));
    void *plug = add_attr("plug", _zel_sym_long, 3, reinterpret_cast<kov_attr_getter>(plug_get),
                          reinterpret_cast<kov_attr_setter>(plug_set), 0);
    object_addattr_parse(plug, "style", _zel_sym_symbol, 0, "enum");
    object_addattr_parse(plug, "label", _zel_sym_symbol, 0, "\"Plug Value\"");
    object_addattr_parse(plug, "enumvals", _zel_sym_atom, 0, "a \"b c\"");
    object_addattr_parse(plug, "obsolete", _zel_sym_long, 0, "1");
    class_register(_zel_sym_box, probe_class);
}
