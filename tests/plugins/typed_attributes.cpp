// A plug-in whose class, typed_attributes, has one attribute of each storage type the host
// keeps in a record: long, char, float32, float64, symbol and atom, for the type checks of
// `set` and `new`; and q, whose setter refuses a negative value without a word.
#include <cstddef>
#include <cstdint>

#include "kov/kov.h"

namespace {

struct typed {
    kov_object header;
    void *obex;
    int32_t l;
    unsigned char c;
    float f;
    double d;
    symbol *s;
    atom a;
    int32_t q;
};

kov_class *typed_class = nullptr;

void *typed_new(symbol *, long ac, atom *av) {
    auto *x = static_cast<typed *>(kov_zel_object_alloc(typed_class, gensym("typed_attributes")));
    if (!x) return nullptr;
    x->s = gensym("none");
    long skip = kov_zel_attr_args_offset(static_cast<short>(ac), av);
    kov_zel_attr_args(x, ac - skip, av + skip);
    return x;
}

void typed_free(typed *) {}

kov_err quiet_set(typed *x, void *, int32_t argc, atom *argv) {
    if (argc < 1 || atom_getlong(argv) < 0) return KOV_ERR_GENERIC;
    x->q = static_cast<int32_t>(atom_getlong(argv));
    return KOV_ERR_NONE;
}

void add(const char *name, symbol *type, size_t offset, void *setter = nullptr) {
    void *attr = zel_object_new_imp(_zel_sym_zel_attr_offset, const_cast<char *>(name), type, nullptr,
                                    nullptr, setter, reinterpret_cast<void *>(offset), nullptr, nullptr);
    kov_zel_class_addattr(typed_class, attr);
}

}  // namespace

extern "C" void ext_main(void *) {
    typed_class = class_new("typed_attributes", KOV_METHOD(typed_new), KOV_METHOD(typed_free), sizeof(typed),
                            nullptr, KOV_ARG_ANY, 0);
    kov_zel_class_obex_setup(typed_class, offsetof(typed, obex));
    add("l", _zel_sym_long, offsetof(typed, l));
    add("c", _zel_sym_char, offsetof(typed, c));
    add("f", _zel_sym_float32, offsetof(typed, f));
    add("d", _zel_sym_float64, offsetof(typed, d));
    add("s", _zel_sym_symbol, offsetof(typed, s));
    add("a", _zel_sym_atom, offsetof(typed, a));
    add("q", _zel_sym_long, offsetof(typed, q), reinterpret_cast<void *>(&quiet_set));
    class_register(gensym("box"), typed_class);
}
