// The physics world companion and its box.
#include "kovhost/companions/phys_world.hpp"

#include "kovhost/companions/box.hpp"
#include "kovhost/companions/drawables.hpp"

namespace kov::companions {

using namespace zel;

PhysWorld::PhysWorld(symbol *name) : LibraryObject("zel_phys_world") {
    bool given = name != nullptr && name != _zel_sym_nothing;
    add_attr("name", AttrType::sym, {sym_atom(given ? name : zel_symbol_unique())});
    add_attr("drawto", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    add_attr("enable", AttrType::long_, {long_atom(1)});
    add_attr("maxsubsteps", AttrType::long_, {long_atom(2)});
    register_by_name();
}

void *PhysWorld::forcecheck() {
    ++checks_;
    if (force_null_ || !context_exists(get_sym(gensym("drawto")))) return nullptr;
    return handle();
}

void *PhysWorld::imp(symbol *sel, const Slots &slots, bool *understood) {
    if (sel == gensym("forcecheck")) return forcecheck();
    return LibraryObject::imp(sel, slots, understood);
}

PhysWorld *phys_world_of(void *handle) {
    return dynamic_cast<PhysWorld *>(from_handle(handle, "phys_world_of"));
}

namespace {
[[maybe_unused]] const bool registered = [] {
    register_companion<PhysWorld>("zel_phys_world", "zel.phys.world");
    return true;
}();
}  // namespace

}  // namespace kov::companions
