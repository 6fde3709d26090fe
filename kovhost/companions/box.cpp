// Companion boxes and the simple box classes that the plug-in loads.
#include "kovhost/companions/box.hpp"

#include <string>

#include "kovhost/library/error_object.hpp"

namespace kov::companions {

symbol *first_symbol(std::span<atom> args) {
    return !args.empty() && args[0].a_type == KOV_A_SYM ? args[0].a_w.w_sym : _zel_sym_nothing;
}

CompanionBox::CompanionBox(std::string box_class, std::unique_ptr<zel::LibraryObject> library)
    : NativeObject(std::move(box_class)), library_(std::move(library)) {
    // The library object lives and dies with the box; nobody else frees it.
    if (library_) adopt(*library_);
    set_library_object(*this, library_.get());
}

void CompanionBox::adopt(zel::LibraryObject &library) {
    set_host_owned(library);
    // A box the patch named lends its library object that name, so the object's console lines
    // name the box the patch made ("s: unknown shape"), not a serial the patch never saw. A
    // serial name has a '#', which a script's names cannot hold.
    if (!trace_name().empty() && trace_name().find('#') == std::string::npos)
        library.set_trace_name(trace_name());
}

void CompanionBox::replace_library(std::unique_ptr<zel::LibraryObject> library) {
    if (library) adopt(*library);
    set_library_object(*this, library.get());
    library_ = std::move(library);
}

CompanionBox::~CompanionBox() {
    set_library_object(*this, nullptr);
}

const zel::MethodTable &CompanionBox::methods() const {
    return zel::no_methods();
}

bool CompanionBox::unlisted(zel::Call &) {
    return false;
}

kov_err CompanionBox::call_typed(symbol *sel, std::span<atom> args, atom *result) {
    bool passed_on = false;
    kov_err err = zel::typed_companion_call(*this, sel, args, result, [&](zel::Call &c) {
        if (methods().run(*this, c) || unlisted(c)) return true;
        passed_on = true;
        return false;
    });
    return passed_on ? library_->call_typed(sel, args, result) : err;
}

void *CompanionBox::call_imp(symbol *sel, const Slots &slots, bool *understood) {
    // The box's own slot calls ("replacedumpout", "front") are held to the same contexts.
    bool passed_on = false;
    void *answer = zel::companion_call_by_slots(*this, sel, slots, understood, [&](zel::Call &c) {
        if (methods().run(*this, c) || unlisted(c)) return true;
        passed_on = true;
        return false;
    });
    return passed_on ? library_->call_imp(sel, slots, understood) : answer;
}

kov_err CompanionBox::attr_get(symbol *name, int32_t *ac, atom **av) {
    return library_->attr_get(name, ac, av);
}
kov_err CompanionBox::attr_set(symbol *name, std::span<atom> value) {
    // A set without a value changes nothing; a patch author who wrote one hears of it.
    if (value.empty() && library_->has_attr(name)) {
        zel::report_error(this, std::string(name->s_name) + " needs a value");
        return KOV_ERR_GENERIC;
    }
    return library_->attr_set(name, value);
}
bool CompanionBox::has_attr(symbol *name) const {
    return library_->has_attr(name);
}

void CompanionBox::describe(NativeReference &out) const {
    for (const zel::Method &m : methods().rows())
        if (m.takes != zel::Takes::slots) out.methods.emplace_back(m.selector);
    if (library_) library_->describe(out);
}

}  // namespace kov::companions
