// Plug-in classes as the host holds them: constructor, methods, attributes and what the
// standard set-up calls asked for; the host object behind a plug-in's instance record; and
// the attribute objects. Read by dispatch, by the attribute code and by `kovhost ref`.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"

namespace kov {

enum class MethodKind { direct, deferred, priv };
const char *method_kind_word(MethodKind k);  // "direct", "deferred", "private"

struct MethodEntry {
    symbol *selector = nullptr;
    MethodKind kind = MethodKind::direct;
    std::vector<short> args;  // type codes as registered: KOV_ARG_LONG..., or one KOV_ARG_ANY
    kov_method fn = nullptr;
};

// One attribute attribute attached by object_addattr_parse.
struct AttrAttr {
    symbol *name = nullptr;
    symbol *type = nullptr;
    std::vector<atom> value;
};

// An attribute object (classes zel_attr_offset and zel_attr_offset_array).
class AttrObject : public NativeObject {
  public:
    AttrObject(bool array, symbol *name, symbol *type, long count, long flags, kov_attr_getter getter,
               kov_attr_setter setter, long count_offset, long offset);

    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override;

    bool array() const { return array_; }
    symbol *name() const { return name_; }
    symbol *type() const { return type_; }
    long count() const { return count_; }
    long flags() const { return flags_; }
    kov_attr_getter getter() const { return getter_; }
    kov_attr_setter setter() const { return setter_; }
    long offset() const { return offset_; }
    long count_offset() const { return count_offset_; }
    // Width in bytes of one element in the record, or 0 for a type the host cannot store.
    size_t element_width() const;

    void set_attr_attr(symbol *name, symbol *type, std::vector<atom> value);
    const AttrAttr *attr_attr(std::string_view name) const;
    const std::vector<AttrAttr> &attr_attrs() const { return attr_attrs_; }

    bool owned_by_class = false;

  private:
    bool array_;
    symbol *name_;
    symbol *type_;
    long count_;
    long flags_;
    kov_attr_getter getter_;
    kov_attr_setter setter_;
    long count_offset_;
    long offset_;
    std::vector<AttrAttr> attr_attrs_;
};

}  // namespace kov

// The registered class. Owned by the host for the life of the process.
struct kov_class {
    std::string name;
    kov_method ctor = nullptr;
    kov_method dtor = nullptr;
    kov_method menu = nullptr;
    long size = 0;
    std::vector<short> ctor_args;
    std::vector<kov::MethodEntry> methods;  // in registration order
    std::vector<kov::AttrObject *> attrs;   // in registration order
    long obex_offset = -1;
    bool wrapped = false;
    void *zel_class = nullptr;
    long wrap_flags = 0;
    bool probing = false;
    symbol *ns = nullptr;  // the namespace it was registered in, or null

    const kov::MethodEntry *find_method(const symbol *sel) const;
    kov::AttrObject *find_attr(const symbol *name) const;
    // Adds a method, or replaces the one of the same selector in its place.
    void set_method(kov::MethodEntry e);

  private:
    // Positions in methods by selector, open-addressed (a power of two, at most half full): a
    // message finds its method in one or two probes instead of a pass over every entry.
    std::vector<std::pair<const symbol *, std::size_t>> method_index_;
    void index_methods();
};

namespace kov {

// The host object behind a plug-in's instance record. Its handle is the record itself,
// whose first member is the kov_object header. Box and record are one block, the record
// kRecordOffset bytes after the box, so that the live check knows a record by its box's mark.
class PluginBox : public HostObject {
  public:
    // A box with a zeroed record of cls->size bytes; null when memory is short.
    static PluginBox *make(kov_class *cls);
    ~PluginBox() override;
    kov_object *handle() override { return static_cast<kov_object *>(record_); }
    kov_class *cls() const { return cls_; }
    void *record() const { return record_; }
    PluginBox *as_plugin_box() override { return this; }

    bool has_attr(symbol *name) const override;
    kov_err attr_get(symbol *name, int32_t *ac, atom **av) override;
    kov_err attr_set(symbol *name, std::span<atom> value) override;

    bool wrapping_released = false;

  private:
    PluginBox(kov_class *cls, void *record);

    kov_class *cls_;
    void *record_;  // in the box's own block: freed with it
};

// Where a box's record starts in their block (a whole number of 64-byte lines, as the box is).
inline constexpr std::size_t kRecordOffset = sizeof(PluginBox);

// The class registered under name in namespace ns (null: the box namespace), or null.
kov_class *find_class(symbol *ns, std::string_view name);
// Every registered class, in registration order.
std::vector<kov_class *> registered_classes();
// How many classes have been registered so far; the loader takes the difference.
size_t registered_class_count();

// A box of a class in the box namespace, named name in the trace from its first moment
// (a script's handle for it); null, with a console line, when it can't be made.
void *make_box(std::string_view class_name, std::span<atom> args, std::string_view name = {});
// The plug-in box whose code runs innermost on this thread (its method, attribute, clock or
// constructor), or null outside plug-in code: whom a companion it calls works for.
HostObject *plugin_box_at_work();
// Frees any object as object_free does. caller names the call in a console report.
void destroy_object(void *handle, const char *caller);

// Called with a class name object_new_typed does not know; answers whether it has made the
// class known (by loading a plug-in). The command line installs one.
using ClassResolver = std::function<bool(std::string_view class_name)>;
void set_class_resolver(ClassResolver r);

// The current patcher: boxes are made into it; its store answers object_obex_lookup.
void *current_patcher();
// Puts an entry into the current patcher's store (value null: the patcher itself).
void put_patcher_entry(symbol *key, void *value = nullptr);
// A fresh, empty patcher becomes current (test fixtures, new scripts).
void reset_patcher();

}  // namespace kov
