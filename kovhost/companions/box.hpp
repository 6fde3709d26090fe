// A box that stands for a library-side companion: it owns the library object, is joined to
// it (kov_zel_obex_zelob_get) and passes attributes and messages on to it.
#pragma once

#include <memory>
#include <span>

#include "kovhost/zel/library_object.hpp"

namespace kov::companions {

class CompanionBox : public NativeObject {
  public:
    CompanionBox(std::string box_class, std::unique_ptr<zel::LibraryObject> library);
    ~CompanionBox() override;

    kov_err call_typed(symbol *sel, std::span<atom> args, atom *result) override;
    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override;
    kov_err attr_get(symbol *name, int32_t *ac, atom **av) override;
    kov_err attr_set(symbol *name, std::span<atom> value) override;
    bool has_attr(symbol *name) const override;

    zel::LibraryObject &library() { return *library_; }

  protected:
    // The box's own messages; understood = false passes the message on.
    virtual kov_err box_typed(symbol *sel, std::span<atom> args, atom *result, bool *understood);
    virtual void *box_imp(symbol *sel, const Slots &slots, bool *understood);
    // For boxes that make their library object after the box itself.
    void replace_library(std::unique_ptr<zel::LibraryObject> library);

  private:
    std::unique_ptr<zel::LibraryObject> library_;
};

// The first argument as a symbol, or _zel_sym_nothing.
symbol *first_symbol(std::span<atom> args);

// A box class standing for a T made from the box's first symbol argument.
template <class T>
void register_companion_box(const char *box_class) {
    register_native_box_class(box_class, [box_class](std::span<atom> args) -> std::unique_ptr<NativeObject> {
        return std::make_unique<CompanionBox>(box_class, std::make_unique<T>(first_symbol(args)));
    });
}

// The library class of a T (see register_library_class) and its box class.
template <class T>
void register_companion(const char *library_class, const char *box_class) {
    zel::register_library_class<T>(library_class);
    register_companion_box<T>(box_class);
}

}  // namespace kov::companions
