// The base of every library-side object the host supplies (companions, matrices, textures):
// a table of typed attributes with the getter protocol, messages by selector, registration
// under the object's name, context checking and error reporting.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"
#include "kovhost/library/methods.hpp"

namespace kov::zel {

enum class AttrType : uint8_t { long_, float_, sym, obj };

atom long_atom(atom_long v);
atom float_atom(double v);
atom sym_atom(symbol *s);
atom obj_atom(void *o);

// What a frame reads of a companion (its header, the attribute version, then the subclass's
// first fields) stays in as few cache lines as the layout allows: subclasses put their
// per-frame fields first.
class LibraryObject : public NativeObject {
  public:
    explicit LibraryObject(std::string class_name);
    ~LibraryObject() override;

    kov_err call_typed(symbol *sel, std::span<atom> args, atom *result) override;
    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override;
    kov_err attr_get(symbol *name, int32_t *ac, atom **av) override;
    kov_err attr_set(symbol *name, std::span<atom> value) override;
    bool has_attr(symbol *name) const override;
    // Its messages (the table's rows) and every attribute with its values now.
    void describe(NativeReference &out) const override;

    // Console line for a failure: attributed to the current error object during a frame.
    void report_error(std::string_view text) const;

    // The stored values, for the host's own code (no context check, no trace); valid until
    // the object's attributes next change.
    std::span<const atom> value(symbol *name) const;
    atom_long get_long(symbol *name, size_t i = 0) const;
    float get_float(symbol *name, size_t i = 0) const;
    void get_floats(symbol *name, float *out, size_t n) const;
    symbol *get_sym(symbol *name) const;
    // Stores without running the object's own checks and reactions; the span form allocates
    // nothing when the count is unchanged, for values stored every frame.
    void store(symbol *name, std::vector<atom> value);
    void store(symbol *name, std::span<const atom> value);

    // The name the object is registered under (its "name" attribute), or null.
    symbol *name() const;
    // Moves on whenever any attribute's values change: what an object works out from its
    // attributes for every frame is kept until then.
    uint64_t attributes_version() const { return version_; }

  protected:
    // count is the number of initial values.
    void add_attr(const char *name, AttrType type, std::initializer_list<atom> initial);
    // The object registers under its "name" attribute and follows it when it changes.
    // Call once, after the "name" attribute has been added and given its first value.
    void register_by_name();

    // The object's messages, one row each; the default has none.
    virtual const MethodTable &methods() const;
    // A message no row takes (one whose selector is not fixed); false when not understood.
    virtual bool unlisted(Call &call);
    // The proposed value, converted and completed to the attribute's count; answer false to
    // refuse it (after reporting why). May adjust the value.
    virtual bool accept(symbol *name, std::vector<atom> &value);
    // The value has changed (old is the previous one).
    virtual void changed(symbol *name, const std::vector<atom> &old);
    // Around a change of name: the registry moves in between.
    virtual void before_rename(symbol *old_name, symbol *new_name);
    virtual void after_rename(symbol *old_name, symbol *new_name);
    // Reads an attribute: the stored values by default. An object that works its answer out
    // puts it in scratch and answers that; what it answers is valid until the object changes.
    virtual std::span<const atom> read(symbol *name, std::vector<atom> &scratch) const;

    // Whether a call may run in the current context (companions are main and low only).
    bool allowed(const char *what, symbol *sel) const;

  private:
    // Small, so a lookup reads few cache lines; the values live in values_.
    struct Attr {
        symbol *name;
        uint32_t first;  // where its values are in values_
        uint16_t count;
        AttrType type;
    };
    static_assert(sizeof(Attr) == 16);
    Attr *find(symbol *name);
    const Attr *find(symbol *name) const;
    std::span<const atom> values_of(const Attr &a) const { return {values_.data() + a.first, a.count}; }
    std::vector<atom> copy_of(const Attr &a) const;
    // Replaces a's values, moving the ones after them when the count changes.
    void put(Attr &a, std::span<const atom> v);
    // The table, then unlisted(): whether either took the call.
    bool respond(Call &call);
    bool convert(const Attr &a, std::span<const atom> in, std::vector<atom> &out);
    kov_err set_checked(Attr &a, std::span<atom> in);

    // Where an attribute's values are.
    struct Place {
        uint32_t first;
        uint16_t count;
        uint16_t index;  // in attrs_
    };
    // The place of the attribute whose values were read last, when name is that one: an
    // object read at every frame (a window's position) is mostly read for the same one, and
    // then nothing but this record and the values is read, not attrs_.
    bool remembered(symbol *name, Place *out) const;
    void remember(symbol *name, const Place &p) const;
    void forget_remembered() const;

    std::vector<Attr> attrs_;
    // Every attribute's values, one after the other in attrs_'s order: one block per object
    // instead of one per attribute, which is what a frame's reads find in the caches.
    std::vector<atom> values_;
    // The attribute read last: name and place, kept consistent by a sequence count that is
    // odd while they are written (find() and has_attr() may come from any thread).
    mutable std::atomic<uint32_t> last_seq_{0};
    bool registers_ = false;
    mutable std::atomic<symbol *> last_name_{nullptr};
    mutable std::atomic<uint64_t> last_place_{0};
    // Read at every frame (what subclasses work out from their attributes is kept until it
    // moves): last, in the line where the subclass's first fields begin.
    uint64_t version_ = 0;
};

// Whether a call to a companion (a library object or the box standing for one) may run in the
// current context: main and low only. what and sel name the call in a report.
bool companion_call_allowed(const HostObject &obj, const char *what, symbol *sel);

// The two ways a call reaches a companion, over one responder (bool(Call &), true when it
// took the call): the context is checked, then the answer handed back the way the call came.
// A typed call refused or not understood answers KOV_ERR_GENERIC, one that failed KOV_ERR_FAILED;
// a call by slots refused counts as understood, so that nobody else takes it.
template <class Respond>
kov_err typed_companion_call(const HostObject &obj, symbol *sel, std::span<atom> args, atom *result,
                             Respond &&respond) {
    if (result != nullptr) result->a_type = KOV_A_NOTHING;
    if (!companion_call_allowed(obj, "", sel)) return KOV_ERR_GENERIC;
    Call call(sel, args, result);
    if (!respond(call)) return KOV_ERR_GENERIC;
    return call.failed() ? KOV_ERR_FAILED : KOV_ERR_NONE;
}
template <class Respond>
void *companion_call_by_slots(const HostObject &obj, symbol *sel, const Slots &slots, bool *understood,
                              Respond &&respond) {
    bool taken = true;
    void *answer = nullptr;
    if (companion_call_allowed(obj, "", sel)) {
        Call call(sel, slots);
        taken = respond(call);
        answer = call.answered_pointer();
    }
    if (understood != nullptr) *understood = taken;
    return answer;
}

}  // namespace kov::zel
