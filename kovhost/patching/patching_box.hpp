// The host's own patching boxes (kov.ticker, kov.counter…): one inlet, outlets of their own,
// messages and attributes served from one table of rows per class, which `kovhost ref` prints.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"

namespace kov {
class Outlet;
}

namespace kov::patching {

class PatchingBox;

// A message the box answers: its selector, what it takes (as `ref` prints it) and the handler,
// which says what was wrong in one console line and sends nothing when the message is wrong.
// The selector "anything" takes every message no other row or attribute takes, its arguments
// without the selector.
struct BoxMethod {
    const char *selector;
    const char *takes;  // "", "long", "float", "any"
    void (PatchingBox::*run)(std::span<const atom> args);
};

// An attribute: its name, type and count (as `ref` prints them), a getter, and a setter that
// refuses a wrong value with one console line, changing nothing.
struct BoxAttr {
    const char *name;
    const char *type;  // "long", "float64", "symbol"
    long count;
    std::vector<atom> (PatchingBox::*get)() const;
    bool (PatchingBox::*set)(std::span<const atom> value);
};

struct BoxClass {
    const char *name;
    std::span<const BoxMethod> methods;
    std::span<const BoxAttr> attrs;
    std::unique_ptr<NativeObject> (*make)(std::span<atom> args);
};

// Member pointers of a box class as the rows take them (a cast, so the tables are made at load).
template <class Box>
inline auto method(void (Box::*f)(std::span<const atom>)) {
    return static_cast<void (PatchingBox::*)(std::span<const atom>)>(f);
}
template <class Box>
inline auto getter(std::vector<atom> (Box::*f)() const) {
    return static_cast<std::vector<atom> (PatchingBox::*)() const>(f);
}
template <class Box>
inline auto setter(bool (Box::*f)(std::span<const atom>)) {
    return static_cast<bool (PatchingBox::*)(std::span<const atom>)>(f);
}

class PatchingBox : public NativeObject {
  public:
    PatchingBox(const BoxClass &cls, int outlets);
    ~PatchingBox() override;

    kov_err call_typed(symbol *sel, std::span<atom> args, atom *result) override;
    kov_err attr_get(symbol *name, int32_t *ac, atom **av) override;
    kov_err attr_set(symbol *name, std::span<atom> value) override;
    bool has_attr(symbol *name) const override;
    // For `kovhost ref`: its messages ("anything" when it takes any) and attributes as they are.
    void describe(NativeReference &out) const override;

    const BoxClass &box_class() const { return *cls_; }
    // One console line naming the box.
    void refuse(std::string_view why) const;

  protected:
    // The "@NAME VALUE…" groups of the creation arguments, set in order; answers the
    // arguments before the first group, which each class reads as it will.
    std::vector<atom> apply_creation_attrs(std::span<atom> args);
    // Outlet k from the left; sends in the calling context, which must let outlets send (main or
    // low), and goes down the outlet's cords at once.
    void send(int k, symbol *selector, std::span<const atom> args);
    void send_bang(int k);
    void send_float(int k, double v);
    void send_long(int k, atom_long v);

  private:
    const BoxClass *cls_;
    std::vector<Outlet *> outlets_;  // left to right; owned by the object's state
};

// Reading arguments: each refuses with one console line naming the box and answers false.
// A finite number (long or float; NaN and infinities are refused).
bool number_at(const PatchingBox &box, std::span<const atom> args, size_t i, const char *what, double *out);
// Exactly n arguments.
bool count_is(const PatchingBox &box, std::span<const atom> args, size_t n, const char *what);

// The classes, for registration and `kovhost ref`.
std::span<const BoxClass *const> box_classes();
const BoxClass *find_box_class(std::string_view name);

// A number as the console prints it.
std::string number_text(double v);

// Atoms as the getters answer them.
std::vector<atom> floats(std::initializer_list<double> v);
std::vector<atom> longs(std::initializer_list<atom_long> v);

}  // namespace kov::patching
