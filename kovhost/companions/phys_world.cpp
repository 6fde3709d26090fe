// The physics world companion and its box.
#include "kovhost/companions/phys_world.hpp"

#include "kovhost/api/symbol_literals.hpp"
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

void PhysWorld::forcecheck(Call &call) {
    ++checks_;
    call.answer_object(force_null_ || !context_exists(get_sym(S<"drawto">())) ? nullptr : handle());
}

const MethodTable &PhysWorld::methods() const {
    static constexpr Method rows[] = {on<&PhysWorld::forcecheck>("forcecheck", Takes::slots)};
    static const MethodTable table(rows);
    return table;
}

PhysWorld *phys_world_of(void *handle) {
    return dynamic_cast<PhysWorld *>(from_handle(handle, "phys_world_of"));
}

}  // namespace kov::companions
