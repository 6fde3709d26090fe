// Looking at the host's live objects from a test.
#include "tests/support/objects.hpp"

#include <gtest/gtest.h>

#include <span>

#include "kovhost/api/format.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/library/library_object.hpp"

namespace kov::test {

std::string attr(void *obj, std::string_view name) {
    int32_t ac = 0;
    atom *av = nullptr;
    kov_err err = object_attr_getvalueof(obj, gensym(std::string(name).c_str()), &ac, &av);
    if (err != KOV_ERR_NONE) return "error " + std::to_string(err);
    std::string text = format_atoms(std::span<const atom>(av, static_cast<size_t>(ac)));
    if (av) zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
    return text;
}

namespace {

atom first_value(void *obj, std::string_view name) {
    int32_t ac = 0;
    atom *av = nullptr;
    atom out{};
    EXPECT_EQ(object_attr_getvalueof(obj, gensym(std::string(name).c_str()), &ac, &av), KOV_ERR_NONE) << name;
    if (ac >= 1 && av) out = av[0];
    if (av) zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
    return out;
}

}  // namespace

atom_long attr_long(void *obj, std::string_view name) {
    const atom a = first_value(obj, name);
    return atom_getlong(&a);
}

double attr_float(void *obj, std::string_view name) {
    const atom a = first_value(obj, name);
    return atom_getfloat(&a);
}

kov_err set_attr(void *obj, std::string_view name, Atoms value) {
    return object_attr_setvalueof(obj, gensym(std::string(name).c_str()), static_cast<int32_t>(value.size()),
                                  value.empty() ? nullptr : value.data());
}

std::string values_text(const Atoms &values) {
    return format_atoms(std::span<const atom>(values.data(), values.size()));
}

std::string floats_text(std::initializer_list<float> values) {
    std::vector<atom> atoms;
    for (float f : values) atoms.push_back(zel::float_atom(double(f)));
    return format_atoms(std::span<const atom>(atoms.data(), atoms.size()));
}

std::vector<HostObject *> live_of_class(std::string_view class_name) {
    std::vector<HostObject *> out;
    for (HostObject *o : live_objects())
        if (o->class_name() == class_name) out.push_back(o);
    return out;
}

void *only(std::string_view class_name) {
    std::vector<HostObject *> all = live_of_class(class_name);
    EXPECT_EQ(all.size(), 1u) << class_name;
    return all.size() == 1 ? all[0]->handle() : nullptr;
}

}  // namespace kov::test
