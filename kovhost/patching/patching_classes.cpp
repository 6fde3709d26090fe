// Every patching box class, registered in the box namespace from one table.
#include <memory>

#include "kovhost/api/object.hpp"
#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {

const BoxClass &ticker_class();
const BoxClass &counter_class();
const BoxClass &ramp_class();
const BoxClass &lfo_class();
const BoxClass &scale_class();
const BoxClass &message_class();
const BoxClass &keys_class();
const BoxClass &pointer_class();

std::span<const BoxClass *const> box_classes() {
    static const BoxClass *const classes[] = {&ticker_class(), &counter_class(), &ramp_class(),
                                              &lfo_class(),    &scale_class(),   &message_class(),
                                              &keys_class(),   &pointer_class()};
    return classes;
}

namespace {
[[maybe_unused]] const bool registered = [] {
    for (const BoxClass *c : box_classes()) register_native_box_class(c->name, c->make);
    return true;
}();
}  // namespace

}  // namespace kov::patching
