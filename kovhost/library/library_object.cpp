// Attribute tables, message dispatch and name registration for library-side objects.
#include "kovhost/library/library_object.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "kovhost/api/getter.hpp"
#include "kovhost/library/error_object.hpp"
#include "kovhost/library/pixels.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::zel {

atom long_atom(atom_long v) {
    atom a{};
    a.a_type = KOV_A_LONG;
    a.a_w.w_long = v;
    return a;
}
atom float_atom(double v) {
    atom a{};
    a.a_type = KOV_A_FLOAT;
    a.a_w.w_float = v;
    return a;
}
atom sym_atom(symbol *s) {
    atom a{};
    a.a_type = KOV_A_SYM;
    a.a_w.w_sym = s;
    return a;
}
atom obj_atom(void *o) {
    atom a{};
    a.a_type = KOV_A_OBJ;
    a.a_w.w_obj = o;
    return a;
}

namespace {
const char *type_word(AttrType t) {
    switch (t) {
        case AttrType::long_:
            return "a number";
        case AttrType::float_:
            return "a number";
        case AttrType::sym:
            return "a symbol";
        case AttrType::obj:
            return "an object";
    }
    return "a value";
}
}  // namespace

LibraryObject::LibraryObject(std::string class_name) : NativeObject(std::move(class_name)) {}

LibraryObject::~LibraryObject() {
    forget(handle());
    // Unique names this object was given go back for reuse (the registry keeps any in use).
    for (const Attr &a : attrs_)
        if (a.type == AttrType::sym)
            for (const atom &v : values_of(a))
                if (v.a_type == KOV_A_SYM) release_unique_name(v.a_w.w_sym);
}

void LibraryObject::add_attr(const char *name, AttrType type, std::initializer_list<atom> initial) {
    attrs_.push_back({gensym(name), uint32_t(values_.size()), uint16_t(initial.size()), type});
    values_.insert(values_.end(), initial);
    ++version_;
}

std::vector<atom> LibraryObject::copy_of(const Attr &a) const {
    std::span<const atom> v = values_of(a);
    return {v.begin(), v.end()};
}

void LibraryObject::put(Attr &a, std::span<const atom> v) {
    ++version_;
    if (v.size() == a.count) {
        std::copy(v.begin(), v.end(), values_.begin() + a.first);
        return;
    }
    forget_remembered();  // the values of the attributes after a move
    const auto at = values_.begin() + a.first;
    values_.insert(values_.erase(at, at + a.count), v.begin(), v.end());
    const int64_t grown = int64_t(v.size()) - int64_t(a.count);
    a.count = uint16_t(v.size());
    // The attributes after it keep their values after it.
    for (Attr *later = &a + 1; later != attrs_.data() + attrs_.size(); ++later)
        later->first = uint32_t(int64_t(later->first) + grown);
}

void LibraryObject::register_by_name() {
    registers_ = true;
    symbol *n = get_sym(_zel_sym_name);
    if (n == nullptr || n == _zel_sym_nothing || register_name(handle(), n) != handle()) {
        // The name asked for is taken: take a fresh one so the object can still be found.
        symbol *fresh = unique_name();
        if (n != nullptr && n != _zel_sym_nothing)
            report_error(std::string("name ") + n->s_name + " is already in use; named " + fresh->s_name);
        store(_zel_sym_name, {sym_atom(fresh)});
        register_name(handle(), fresh);
    }
}

LibraryObject::Attr *LibraryObject::find(symbol *name) {
    return const_cast<Attr *>(std::as_const(*this).find(name));
}

bool LibraryObject::remembered(symbol *name, Place *out) const {
    const uint32_t before = last_seq_.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;  // being written
    // Acquire: had either been written since, the count read after them shows it.
    symbol *n = last_name_.load(std::memory_order_acquire);
    const uint64_t p = last_place_.load(std::memory_order_acquire);
    if (last_seq_.load(std::memory_order_relaxed) != before || n != name || n == nullptr) return false;
    *out = {uint32_t(p), uint16_t(p >> 32), uint16_t(p >> 48)};
    return true;
}

void LibraryObject::remember(symbol *name, const Place &p) const {
    uint32_t seq = last_seq_.load(std::memory_order_relaxed);
    // Another thread writing it now: it keeps what that one writes.
    if ((seq & 1) != 0 || !last_seq_.compare_exchange_strong(seq, seq + 1, std::memory_order_relaxed)) return;
    last_name_.store(name, std::memory_order_release);
    last_place_.store(uint64_t(p.first) | uint64_t(p.count) << 32 | uint64_t(p.index) << 48,
                      std::memory_order_release);
    last_seq_.store(seq + 2, std::memory_order_release);
}

void LibraryObject::forget_remembered() const {
    uint32_t seq = last_seq_.load(std::memory_order_relaxed);
    while ((seq & 1) != 0 || !last_seq_.compare_exchange_weak(seq, seq + 1, std::memory_order_relaxed))
        seq = last_seq_.load(std::memory_order_relaxed);
    last_name_.store(nullptr, std::memory_order_release);
    last_seq_.store(seq + 2, std::memory_order_release);
}

const LibraryObject::Attr *LibraryObject::find(symbol *name) const {
    if (Place p; remembered(name, &p)) return &attrs_[p.index];
    for (const Attr &a : attrs_)
        if (a.name == name) return &a;
    return nullptr;
}

bool LibraryObject::has_attr(symbol *name) const {
    // The attribute read last is known without reading attrs_ (a line of its own).
    Place p;
    return remembered(name, &p) || find(name) != nullptr;
}

bool companion_call_allowed(const HostObject &obj, const char *what, symbol *sel) {
    constexpr unsigned kAllowed = sched::in_main | sched::in_low;
    if (sched::in_context(kAllowed)) return true;  // every frame's calls: no texts to build
    std::string call = obj.class_name() + " " + what + (sel != nullptr ? sel->s_name : "");
    return sched::check(call.c_str(), kAllowed, obj.trace_name().c_str());
}

bool LibraryObject::allowed(const char *what, symbol *sel) const {
    return companion_call_allowed(*this, what, sel);
}

void LibraryObject::report_error(std::string_view text) const {
    zel::report_error(this, text);
}

std::span<const atom> LibraryObject::value(symbol *name) const {
    if (Place p; remembered(name, &p)) return {values_.data() + p.first, p.count};
    const Attr *a = find(name);
    if (a == nullptr) return {};
    // Remembered here, where the values are read (main or low, like every change of them),
    // not in find(), which any thread may call.
    remember(name, {a->first, a->count, uint16_t(a - attrs_.data())});
    return values_of(*a);
}

atom_long LibraryObject::get_long(symbol *name, size_t i) const {
    const auto &v = value(name);
    return i < v.size() ? atom_getlong(&v[i]) : 0;
}
float LibraryObject::get_float(symbol *name, size_t i) const {
    const auto &v = value(name);
    return i < v.size() ? float(atom_getfloat(&v[i])) : 0.0f;
}
void LibraryObject::get_floats(symbol *name, float *out, size_t n) const {
    const auto v = value(name);
    for (size_t i = 0; i < n; ++i) out[i] = i < v.size() ? float(atom_getfloat(&v[i])) : 0.0f;
}
symbol *LibraryObject::get_sym(symbol *name) const {
    const auto &v = value(name);
    return !v.empty() && v[0].a_type == KOV_A_SYM ? v[0].a_w.w_sym : nullptr;
}
void LibraryObject::store(symbol *name, std::vector<atom> value) {
    store(name, std::span<const atom>(value));
}

void LibraryObject::store(symbol *name, std::span<const atom> value) {
    if (Attr *a = find(name)) put(*a, value);
}

symbol *LibraryObject::name() const {
    return get_sym(_zel_sym_name);
}

bool LibraryObject::convert(const Attr &a, std::span<const atom> in, std::vector<atom> &out) {
    // Values past the attribute's count are ignored; fewer replace the first ones only.
    out = copy_of(a);
    size_t n = std::min(in.size(), out.size());
    for (size_t i = 0; i < n; ++i) {
        const atom &v = in[i];
        bool number = v.a_type == KOV_A_LONG || v.a_type == KOV_A_FLOAT;
        switch (a.type) {
            case AttrType::long_:
                if (!number) goto bad;
                out[i] = long_atom(atom_getlong(&v));
                break;
            case AttrType::float_:
                if (!number) goto bad;
                out[i] = float_atom(atom_getfloat(&v));
                break;
            case AttrType::sym:
                if (v.a_type != KOV_A_SYM) goto bad;
                out[i] = v;
                break;
            case AttrType::obj:
                if (v.a_type != KOV_A_OBJ) goto bad;
                out[i] = v;
                break;
        }
    }
    return true;
bad:
    report_error(std::string("attribute ") + a.name->s_name + " needs " + type_word(a.type));
    return false;
}

kov_err LibraryObject::set_checked(Attr &a, std::span<atom> in) {
    if (in.empty()) return KOV_ERR_NONE;  // a set without a value changes nothing
    std::vector<atom> v;
    if (!convert(a, in, v)) return KOV_ERR_GENERIC;
    if (!accept(a.name, v)) return KOV_ERR_GENERIC;
    if (registers_ && a.name == _zel_sym_name) {
        symbol *old_name = get_sym(_zel_sym_name);
        symbol *new_name = v[0].a_w.w_sym;
        if (new_name == old_name) return KOV_ERR_NONE;
        if (new_name == _zel_sym_nothing) {
            report_error("a name can't be empty");
            return KOV_ERR_GENERIC;
        }
        void *holder = registered_handle(new_name);
        if (holder != nullptr && holder != handle()) {
            report_error(std::string("name ") + new_name->s_name + " is already in use");
            return KOV_ERR_GENERIC;
        }
        before_rename(old_name, new_name);
        unregister(handle());
        Attr *again = find(_zel_sym_name);  // hooks may not add attributes, but be safe
        std::vector<atom> old = copy_of(*again);
        put(*again, v);
        register_name(handle(), new_name);
        after_rename(old_name, new_name);
        changed(_zel_sym_name, old);
        return KOV_ERR_NONE;
    }
    std::vector<atom> old = copy_of(a);
    put(a, v);
    changed(a.name, old);
    return KOV_ERR_NONE;
}

kov_err LibraryObject::attr_set(symbol *name, std::span<atom> value) {
    if (!allowed("set ", name)) return KOV_ERR_GENERIC;
    Attr *a = find(name);
    if (a == nullptr) return KOV_ERR_GENERIC;
    return set_checked(*a, value);
}

std::span<const atom> LibraryObject::read(symbol *name, std::vector<atom> &) const {
    return value(name);
}

kov_err LibraryObject::attr_get(symbol *name, int32_t *ac, atom **av) {
    if (!allowed("get ", name)) return KOV_ERR_GENERIC;
    if (!LibraryObject::has_attr(name)) return KOV_ERR_GENERIC;
    std::vector<atom> scratch;  // only an answer worked out needs it
    return answer_atoms(read(name, scratch), ac, av);
}

const MethodTable &LibraryObject::methods() const {
    return no_methods();
}

void LibraryObject::describe(NativeReference &out) const {
    for (const Method &m : methods().rows())
        if (m.takes != Takes::slots) out.methods.emplace_back(m.selector);  // slot calls are the plug-in's
    static constexpr const char *kTypes[] = {"long", "float64", "symbol", "object"};
    for (const Attr &a : attrs_) {
        std::vector<atom> scratch;
        std::span<const atom> v = read(a.name, scratch);
        out.attributes.push_back({a.name->s_name, kTypes[size_t(a.type)], {v.begin(), v.end()}});
    }
}

bool LibraryObject::unlisted(Call &) {
    return false;
}

bool LibraryObject::accept(symbol *, std::vector<atom> &) {
    return true;
}
void LibraryObject::changed(symbol *, const std::vector<atom> &) {}
void LibraryObject::before_rename(symbol *, symbol *) {}
void LibraryObject::after_rename(symbol *, symbol *) {}

kov_err LibraryObject::call_typed(symbol *sel, std::span<atom> args, atom *result) {
    // Attribute sets and "get" reads by message are the dispatcher's.
    return typed_companion_call(*this, sel, args, result, [this](Call &c) { return respond(c); });
}

void *LibraryObject::call_imp(symbol *sel, const Slots &slots, bool *understood) {
    return companion_call_by_slots(*this, sel, slots, understood, [this](Call &c) { return respond(c); });
}

bool LibraryObject::respond(Call &call) {
    return methods().run(*this, call) || unlisted(call);
}

}  // namespace kov::zel
