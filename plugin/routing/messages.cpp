// Messages zel.world passes on to its companions: what the six send messages share (the
// messages themselves are rows in world/forwarding.h), with their answers from the dump-out;
// the media shown on the input corner-pin; raising the window.
#include <cstdint>

#include "../world/host_calls.h"
#include "../world/symbols.h"
#include "../world/world_object.h"

namespace {

bool starts_with_get(const char *text) {
    return text[0] == 'g' && text[1] == 'e' && text[2] == 't';
}

}  // namespace

// runs on: low. "getX" reads the target's attribute X when it has one; anything else, and a
// "getX" the target can't read, is sent to the target as a message and its answer, if any,
// leaves the outlet under the message's name.
void world_send(void *target, long argc, atom *argv, void *outlet) {
    if (argc <= 0 || argv == nullptr) return;
    symbol *sel = zel_atom_getsym(&argv[0]);
    const char *text = sel != nullptr ? sel->s_name : "";

    if (starts_with_get(text)) {
        symbol *const attr = gensym(text + 3);
        int32_t ac = 0;
        atom *av = nullptr;
        if (object_attr_getvalueof(target, attr, &ac, &av) == KOV_ERR_NONE) {
            if (has_values(ac, av)) outlet_anything(outlet, attr, outlet_count(ac), av);
            // An empty answer may still come in an allocated array; it is ours either way.
            if (av != nullptr) zel_freebytes(av, static_cast<long>(ac) * static_cast<long>(sizeof(atom)));
            return;
        }
        sel = zel_atom_getsym(&argv[0]);
    }

    const long nargs = argc - 1;
    atom *const args = nargs > 0 ? argv + 1 : nullptr;
    atom result{};
    result.a_type = KOV_A_NOTHING;
    object_method_typed(target, sel, nargs, args, &result);
    if (result.a_type == KOV_A_NOTHING) return;

    if (result.a_type != KOV_A_OBJ) {
        outlet_anything(outlet, sel, 1, &result);
        return;
    }
    // The answer is an object holding a list: ours to read out and release after output.
    void *const holder = result.a_w.w_obj;
    int32_t ac = 0;
    atom *av = nullptr;
    if (holder != nullptr) object_getvalueof(holder, &ac, &av);
    outlet_anything(outlet, sel, outlet_count(ac), ac != 0 ? av : nullptr);
    if (av != nullptr) sysmem_freeptr(av);
    if (holder != nullptr) freeobject(holder);
}

// runs on: low. "zel_matrix" and "zel_gl_texture" show the media on the input corner-pin,
// switching it on if it is off; "clear" switches it off.
void world_media(world_object *x, symbol *s, long argc, atom *argv) {
    void *const pin = x->input_cornerpin;
    if (s == world_syms.clear) {
        object_attr_setlong(pin, world_syms.enable, 0);
        return;
    }
    if (static_cast<int32_t>(object_attr_getlong(pin, world_syms.enable)) == 0)
        object_attr_setlong(pin, world_syms.enable, 1);
    zel_call(pin, s, s, slot(argc), argv);
}

// runs on: low ("front", deferred) and main ("dblclick", from the patcher); either way it
// calls the window, which takes calls on main and low only.
void *world_front(world_object *x) {
    return typedmess(x->window, gensym("front"), 0, nullptr);
}
