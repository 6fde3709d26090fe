// Attributes: attribute objects, the host's own accessors on record fields, the getter
// protocol, sets queued to low for the flag word and attribute attributes; the value entries
// are in attribute_values.cpp.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kovhost/api/attribute_calls.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/contract.hpp"
#include "kovhost/api/getter.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/plugin_call.hpp"
#include "kovhost/api/plugin_memory.hpp"
#include "kovhost/api/symbols.hpp"
#include "kovhost/sched/sched.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov {
namespace {

bool in_main_or_low() {
    auto c = sched::current_context();
    return c == sched::Context::main || c == sched::Context::low;
}

bool known_type(const symbol *t) {
    return t == _zel_sym_long || t == _zel_sym_float32 || t == _zel_sym_float64 || t == _zel_sym_symbol ||
           t == _zel_sym_char || t == _zel_sym_atom;
}

bool field_in_record(const AttrObject &a, const kov_class &c) {
    size_t w = a.element_width();
    if (w == 0) return false;
    if (a.offset() < static_cast<long>(sizeof(kov_object))) return false;
    return static_cast<size_t>(a.offset()) + w * static_cast<size_t>(a.count()) <=
           static_cast<size_t>(c.size);
}

// Shared fields are read and written whole, so a reader in another context never sees half
// a value; widths match the record's.
template <typename T>
T load(const char *p) {
    if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0 &&
        std::atomic_ref<T>::required_alignment <= alignof(T))
        return std::atomic_ref<T>(*const_cast<T *>(reinterpret_cast<const T *>(p)))
            .load(std::memory_order_relaxed);
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void store(char *p, T v) {
    if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0 &&
        std::atomic_ref<T>::required_alignment <= alignof(T)) {
        std::atomic_ref<T>(*reinterpret_cast<T *>(p)).store(v, std::memory_order_relaxed);
        return;
    }
    std::memcpy(p, &v, sizeof v);
}

void read_element(const AttrObject &a, const char *p, atom *out) {
    const symbol *t = a.type();
    if (t == _zel_sym_long)
        atom_setlong(out, load<int32_t>(p));
    else if (t == _zel_sym_float32)
        atom_setfloat(out, load<float>(p));
    else if (t == _zel_sym_float64)
        atom_setfloat(out, load<double>(p));
    else if (t == _zel_sym_char)
        atom_setlong(out, load<uint8_t>(p));
    else if (t == _zel_sym_symbol)
        atom_setsym(out, load<symbol *>(p));
    else
        std::memcpy(out, p, sizeof(atom));
}

void write_element(const AttrObject &a, char *p, const atom &v) {
    const symbol *t = a.type();
    if (t == _zel_sym_long)
        store<int32_t>(p, static_cast<int32_t>(atom_getlong(&v)));
    else if (t == _zel_sym_float32)
        store<float>(p, static_cast<float>(atom_getfloat(&v)));
    else if (t == _zel_sym_float64)
        store<double>(p, atom_getfloat(&v));
    else if (t == _zel_sym_char)
        store<uint8_t>(p, static_cast<uint8_t>(atom_getlong(&v)));
    else if (t == _zel_sym_symbol)
        store<symbol *>(p, atom_getsym(&v));
    else
        std::memcpy(p, &v, sizeof(atom));
}

bool is_number(const atom &v) {
    return v.a_type == KOV_A_LONG || v.a_type == KOV_A_FLOAT;
}

// A value of the wrong kind for the field; empty when every atom fits.
std::string wrong_value(const AttrObject &a, std::span<const atom> v) {
    const symbol *t = a.type();
    for (const atom &x : v) {
        if (t == _zel_sym_symbol && x.a_type != KOV_A_SYM)
            return std::string(a.name()->s_name) + " takes a symbol";
        if ((t == _zel_sym_long || t == _zel_sym_float32 || t == _zel_sym_float64 || t == _zel_sym_char) &&
            !is_number(x))
            return std::string(a.name()->s_name) + " takes numbers";
    }
    return {};
}

// Sets waiting on low, one per object and attribute; the newest value replaces the last.
struct PendingSets {
    std::mutex mutex;
    std::map<std::pair<const void *, AttrObject *>, std::vector<atom>> values;
};
PendingSets &pending() {
    static PendingSets p;
    return p;
}

void queue_set(PluginBox &b, AttrObject *a, std::span<atom> v) {
    const void *h = b.handle();
    auto key = std::make_pair(h, a);
    bool first = false;
    {
        std::lock_guard lock(pending().mutex);
        auto [it, inserted] = pending().values.try_emplace(key);
        it->second.assign(v.begin(), v.end());
        first = inserted;
    }
    if (!first) return;
    sched::post_low(h, [key] {
        std::vector<atom> value;
        {
            std::lock_guard lock(pending().mutex);
            auto it = pending().values.find(key);
            if (it == pending().values.end()) return;
            value = std::move(it->second);
            pending().values.erase(it);
        }
        if (auto *box = dynamic_cast<PluginBox *>(find_live(key.first)))
            box->attr_set(key.second->name(), value);
    });
}

void do_get_message(HostObject &o, symbol *name) {
    int32_t ac = 0;
    atom *av = nullptr;
    if (get_attribute(o, name, &ac, &av) != KOV_ERR_NONE) return;
    send_dumpout(o, name, atom_span(ac, av));
    if (av) zel_freebytes(av, ac * static_cast<long>(sizeof(atom)));
}

// ---- attribute attribute text ----

struct Word {
    std::string text;
    bool quoted = false;
};

std::vector<Word> split_words(std::string_view s) {
    std::vector<Word> out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n') {
            ++i;
            continue;
        }
        Word w;
        if (s[i] == '"') {
            w.quoted = true;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                w.text += s[i];
            }
            ++i;  // the closing quote, when there is one
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') w.text += s[i++];
        }
        out.push_back(std::move(w));
    }
    return out;
}

atom parse_word(const Word &w) {
    atom a{};
    if (!w.quoted && !w.text.empty()) {
        const char *b = w.text.data(), *e = b + w.text.size();
        atom_long l = 0;
        auto [pl, el] = std::from_chars(*b == '+' ? b + 1 : b, e, l);
        if (el == std::errc() && pl == e) {
            atom_setlong(&a, l);
            return a;
        }
        double d = 0;
        auto [pd, ed] = std::from_chars(*b == '+' ? b + 1 : b, e, d);
        if (ed == std::errc() && pd == e && w.text.find_first_of(".eE") != std::string::npos) {
            atom_setfloat(&a, d);
            return a;
        }
    }
    atom_setsym(&a, gensym(w.text.c_str()));
    return a;
}

}  // namespace

// ---- attribute objects ----

AttrObject::AttrObject(bool array, symbol *name, symbol *type, long count, long flags, kov_attr_getter getter,
                       kov_attr_setter setter, long count_offset, long offset)
    : NativeObject(array ? "zel_attr_offset_array" : "zel_attr_offset"),
      array_(array),
      name_(name),
      type_(type),
      count_(count),
      flags_(flags),
      getter_(getter),
      setter_(setter),
      count_offset_(count_offset),
      offset_(offset) {}

void *AttrObject::call_imp(symbol *sel, const Slots &, bool *understood) {
    if (sel == _zel_sym_getname) {
        if (understood) *understood = true;
        return name_;
    }
    if (understood) *understood = false;
    return nullptr;
}

size_t AttrObject::element_width() const {
    if (type_ == _zel_sym_long) return sizeof(int32_t);
    if (type_ == _zel_sym_float32) return sizeof(float);
    if (type_ == _zel_sym_float64) return sizeof(double);
    if (type_ == _zel_sym_char) return sizeof(uint8_t);
    if (type_ == _zel_sym_symbol) return sizeof(symbol *);
    if (type_ == _zel_sym_atom) return sizeof(atom);
    return 0;
}

void AttrObject::set_attr_attr(symbol *name, symbol *type, std::vector<atom> value) {
    for (auto &aa : attr_attrs_)
        if (aa.name == name) {
            aa.type = type;
            aa.value = std::move(value);
            return;
        }
    attr_attrs_.push_back({name, type, std::move(value)});
}

const AttrAttr *AttrObject::attr_attr(std::string_view name) const {
    for (auto &aa : attr_attrs_)
        if (name == aa.name->s_name) return &aa;
    return nullptr;
}

void *make_attr_object(bool array, const Slots &p) {
    auto *name = static_cast<const char *>(p[0]);
    auto *type = static_cast<symbol *>(p[1]);
    long count = array ? static_cast<long>(reinterpret_cast<intptr_t>(p[2])) : 1;
    size_t k = array ? 3 : 2;
    long flags = static_cast<long>(reinterpret_cast<intptr_t>(p[k]));
    auto getter = reinterpret_cast<kov_attr_getter>(p[k + 1]);
    auto setter = reinterpret_cast<kov_attr_setter>(p[k + 2]);
    long count_offset = array ? static_cast<long>(reinterpret_cast<intptr_t>(p[k + 3])) : 0;
    long offset = static_cast<long>(reinterpret_cast<intptr_t>(p[array ? k + 4 : k + 3]));
    const char *what = nullptr;
    if (!name || !*name)
        what = "an attribute needs a name";
    else if (!type || !known_type(type))
        what = "unknown attribute type";
    else if (count < 1 || count > 4096)
        what = "an array attribute needs a count of at least 1";
    if (what) {
        console_as(name && *name ? name : "zel_object_new_imp", what);
        return nullptr;
    }
    auto *a = new AttrObject(array, gensym(name), type, count, flags, getter, setter, count_offset, offset);
    return a->handle();
}

// ---- plug-in boxes ----

namespace {

// A getter's count is believed only as far as the atoms behind it go: one that answers more
// than it allocated, or more than the caller's array holds, would have every reader read past
// the block. Refused with a line naming the getter: the answer is then empty.
kov_err bounded_answer(PluginBox &box, symbol *name, bool allocated, int32_t given, kov_err err, int32_t *ac,
                       atom **av) {
    if (*ac <= 0 || *av == nullptr) return err;
    const size_t room = allocated ? block_size(*av) / sizeof(atom) : static_cast<size_t>(given);
    if (allocated && block_size(*av) == 0) return err;  // not a block the host tracks
    if (static_cast<size_t>(*ac) <= room) return err;
    sched::report_violation(std::string("getter count: ") + box.cls()->name + "'s getter of " + name->s_name +
                            " answered " + std::to_string(*ac) + " atoms " +
                            (allocated ? "in a block of " : "into an array of ") + std::to_string(room));
    if (allocated) {
        zel_freebytes(*av, 0);
        *av = nullptr;
    }
    *ac = 0;
    return err;
}

// At the maximal level a getter given an array fills the host's copy of it, with guard atoms
// past its end: one that writes past the count it was given is named, and the caller's memory
// past its array is never touched. What it wrote within the count is copied back.
kov_err guarded_fill(PluginBox &box, AttrObject &a, symbol *name, int32_t *ac, atom **av) {
    static constexpr size_t kGuard = 64;
    static symbol guard_word{};  // never interned: no getter writes it by chance
    const auto given = static_cast<size_t>(*ac);
    std::vector<atom> copy(given + kGuard);
    std::copy_n(*av, given, copy.begin());
    for (size_t i = given; i < copy.size(); ++i) atom_setsym(&copy[i], &guard_word);
    int32_t n = *ac;
    atom *p = copy.data();
    kov_err err;
    {
        InPluginCall in(box.record(), box.cls()->name.c_str(), "get", name->s_name);
        err = a.getter()(box.record(), a.handle(), &n, &p);
    }
    if (p != copy.data()) {  // it answered with an array of its own instead
        *ac = n;
        *av = p;
        return err;
    }
    bool overrun = false;
    for (size_t i = given; i < copy.size(); ++i)
        overrun = overrun || copy[i].a_type != KOV_A_SYM || copy[i].a_w.w_sym != &guard_word;
    if (overrun)
        sched::report_violation(std::string("getter overrun: ") + box.cls()->name + "'s getter of " +
                                name->s_name + " wrote past the " + std::to_string(given) + " atom" +
                                (given == 1 ? "" : "s") + " it was given");
    std::copy_n(copy.begin(), std::min(given, static_cast<size_t>(std::max(n, 0))), *av);
    *ac = n;
    return err;
}

}  // namespace

bool PluginBox::has_attr(symbol *name) const {
    return cls_->find_attr(name) != nullptr;
}

kov_err PluginBox::attr_get(symbol *name, int32_t *ac, atom **av) {
    AttrObject *a = cls_->find_attr(name);
    if (!a || !ac || !av) return KOV_ERR_GENERIC;
    if (a->getter()) {
        const bool allocates = *ac <= 0 || *av == nullptr;
        const int32_t given = allocates ? 0 : *ac;
        kov_err err;
        if (!allocates && sched::check_level() == sched::Level::maximal) {
            err = guarded_fill(*this, *a, name, ac, av);
        } else {
            InPluginCall in(record_, cls_->name.c_str(), "get", name->s_name);
            err = a->getter()(record_, a->handle(), ac, av);
        }
        return bounded_answer(*this, name, allocates, given, err, ac, av);
    }
    if (!field_in_record(*a, *cls_)) {
        console(this, std::string(name->s_name) + ": no field to read");
        return KOV_ERR_GENERIC;
    }
    std::span<atom> room;
    if (kov_err err = getter_room(static_cast<size_t>(a->count()), ac, av, room); err != KOV_ERR_NONE)
        return err;
    const char *field = static_cast<const char *>(record_) + a->offset();
    for (size_t i = 0; i < room.size(); ++i) read_element(*a, field + i * a->element_width(), &room[i]);
    return KOV_ERR_NONE;
}

kov_err PluginBox::attr_set(symbol *name, std::span<atom> value) {
    AttrObject *a = cls_->find_attr(name);
    if (!a) return KOV_ERR_GENERIC;
    trace::attr_set(this, name, value);
    if (a->setter()) {
        InPluginCall in(record_, cls_->name.c_str(), "set", name->s_name);
        return a->setter()(record_, a->handle(), static_cast<int32_t>(value.size()),
                           value.empty() ? nullptr : value.data());
    }
    if (value.empty()) return KOV_ERR_NONE;
    if (!field_in_record(*a, *cls_)) {
        console(this, std::string(name->s_name) + ": no field to write");
        return KOV_ERR_GENERIC;
    }
    if (std::string why = wrong_value(*a, value); !why.empty()) {
        console(this, why);
        return KOV_ERR_GENERIC;
    }
    char *field = static_cast<char *>(record_) + a->offset();
    size_t n = std::min(value.size(), static_cast<size_t>(a->count()));
    for (size_t i = 0; i < n; ++i) write_element(*a, field + i * a->element_width(), value[i]);
    return KOV_ERR_NONE;
}

// ---- shared paths ----

bool object_has_attr(HostObject &o, symbol *name) {
    return name && o.has_attr(name);
}

kov_err set_attribute(HostObject &o, symbol *name, std::span<atom> value) {
    if (!name) return KOV_ERR_GENERIC;
    if (auto *b = o.as_plugin_box()) {
        AttrObject *a = b->cls()->find_attr(name);
        if (!a) {
            console(&o, std::string("no attribute ") + name->s_name);
            return KOV_ERR_GENERIC;
        }
        if ((a->flags() & KOV_ATTR_SET_USURP_LOW) && !in_main_or_low()) {
            queue_set(*b, a, value);
            return KOV_ERR_NONE;
        }
        return b->attr_set(name, value);
    }
    if (!o.has_attr(name)) {
        console(&o, std::string("no attribute ") + name->s_name);
        return KOV_ERR_GENERIC;
    }
    trace::attr_set(&o, name, value);
    return o.attr_set(name, value);
}

kov_err get_attribute(HostObject &o, symbol *name, int32_t *ac, atom **av) {
    if (!name || !ac || !av) return KOV_ERR_GENERIC;
    if (!o.has_attr(name)) {
        console(&o, std::string("no attribute ") + name->s_name);
        return KOV_ERR_GENERIC;
    }
    kov_err err = o.attr_get(name, ac, av);
    if (err == KOV_ERR_NONE && trace::enabled()) trace::attr_get(&o, name, atom_span(*ac, *av));
    return err;
}

symbol *get_selector_attr(HostObject &o, symbol *sel) {
    symbol *name = get_selector_name(sel);
    return name && o.has_attr(name) ? name : nullptr;
}

void get_message(HostObject &o, symbol *name) {
    if (auto *b = o.as_plugin_box()) {
        AttrObject *a = b->cls()->find_attr(name);
        if (a && (a->flags() & KOV_ATTR_GET_DEFER_LOW) && !in_main_or_low()) {
            const void *h = b->handle();
            sched::post_low(h, [h, name] {
                if (HostObject *x = find_live(h)) do_get_message(*x, name);
            });
            return;
        }
    }
    do_get_message(o, name);
}

void forget_pending_sets(const void *handle) {
    std::lock_guard lock(pending().mutex);
    for (auto it = pending().values.begin(); it != pending().values.end();)
        it = it->first.first == handle ? pending().values.erase(it) : std::next(it);
}

}  // namespace kov

// ---- the C boundary ----

using namespace kov;

using contract::enter;
using contract::enter_on;
using contract::row;

extern "C" {

kov_err kov_zel_class_addattr(kov_class *c, void *attr) noexcept {
    return enter<row("kov_zel_class_addattr")>(KOV_ERR_GENERIC, [&] {
        auto *a = dynamic_cast<AttrObject *>(from_handle(attr, "kov_zel_class_addattr"));
        if (!c || !a) return KOV_ERR_GENERIC;
        if (c->find_attr(a->name())) {
            console_as(c->name, std::string("kov_zel_class_addattr: attribute ") + a->name()->s_name +
                                    " is already there");
            return KOV_ERR_GENERIC;
        }
        if ((!a->getter() || !a->setter()) && !field_in_record(*a, *c)) {
            console_as(c->name, std::string("kov_zel_class_addattr: attribute ") + a->name()->s_name +
                                    " has no accessor and its field lies outside the record");
            return KOV_ERR_GENERIC;
        }
        a->owned_by_class = true;
        set_host_owned(*a);
        c->attrs.push_back(a);
        return KOV_ERR_NONE;
    });
}

kov_err object_addattr_parse(void *attr, const char *name, symbol *type, long, const char *text) noexcept {
    return enter_on<row("object_addattr_parse")>(attr, KOV_ERR_GENERIC, [&](HostObject &o) {
        auto *a = dynamic_cast<AttrObject *>(&o);
        if (!a || !name || !*name) return KOV_ERR_GENERIC;
        std::vector<atom> value;
        for (const Word &w : split_words(text ? text : "")) {
            atom v = parse_word(w);
            if (type == _zel_sym_symbol)
                atom_setsym(&v, gensym(w.text.c_str()));
            else if (type == _zel_sym_long && v.a_type == KOV_A_FLOAT)
                atom_setlong(&v, atom_getlong(&v));
            else if ((type == _zel_sym_float32 || type == _zel_sym_float64) && v.a_type == KOV_A_LONG)
                atom_setfloat(&v, atom_getfloat(&v));
            value.push_back(v);
        }
        a->set_attr_attr(gensym(name), type, std::move(value));
        return KOV_ERR_NONE;
    });
}

}  // extern "C"
