// One frame: arm the physics world once, erase, draw and swap, bang the middle outlet
// where drawbang asks, then the output stage; the instance is the error object throughout.
#include "../world/host_calls.h"
#include "../world/symbols.h"
#include "../world/world_object.h"

// runs on: low. The selector and arguments are ignored: "draw 1 2 3" is "draw".
void world_draw(world_object *x, symbol *, long, atom *) {
    if (x->physics_armed == 0 && zel_call(x->phys_world, world_syms.forcecheck) != nullptr) {
        x->physics_armed = 1;
        zel_attr_setlong(x->phys_world, world_syms.enable, 1);
    }
    kov_zel_ob3d_seterrorob(x);
    zel_call(x->render, world_syms.erase);
    if (x->drawbang == world_syms.prerender) outlet_bang(x->bang_outlet);
    zel_call(x->render, world_syms.drawswap);
    if (x->drawbang == world_syms.postrender) outlet_bang(x->bang_outlet);
    world_output_frame(x);
    kov_zel_ob3d_seterrorob(nullptr);
}

// Re-sends "draw" through the host's dispatch, so the frame is drawn on low whatever
// thread delivered the bang.
void *world_bang(world_object *x) {
    return typedmess(x, world_syms.draw, 0, nullptr);
}
