// A box that stands for a library-side companion: it owns the library object, is joined to
// it (kov_zel_obex_zelob_get) and passes attributes and messages on to it.
#pragma once

#include <memory>
#include <span>

#include "kovhost/library/library_object.hpp"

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
    // The box's own messages, then its library object's messages and attributes.
    void describe(NativeReference &out) const override;

    zel::LibraryObject &library() { return *library_; }
    // The one it owns: set_library_object keeps the state block's pointer equal to it.
    HostObject *joined_library() override { return library_.get(); }

  protected:
    // The box's own messages (any other goes on to the library object); the default has none.
    virtual const zel::MethodTable &methods() const;
    // A message of the box's own that no row takes; false passes it on.
    virtual bool unlisted(zel::Call &call);
    // For boxes that make their library object after the box itself.
    void replace_library(std::unique_ptr<zel::LibraryObject> library);

  private:
    void adopt(zel::LibraryObject &library);

    std::unique_ptr<zel::LibraryObject> library_;
};

// The first argument as a symbol, or _zel_sym_nothing.
symbol *first_symbol(std::span<atom> args);

}  // namespace kov::companions
