// The instance record of a zel.world box and the prototypes of every handler the class
// registers. Shared by world/, render/ and routing/.
#pragma once

#include <cstdint>

#include "kov/kov.h"

struct world_object {
    kov_object header;  // the host's; first in the record
    void *obex;         // the extension store, kept here by the host
    int32_t enable;     // shared with the clock context: access atomically
    int32_t displaylink;
    int32_t interval;
    double period_ms;  // shared with the clock context: access atomically
    float fps;
    int32_t fsaa;
    float erase_color[4];
    int32_t output_texture;  // also the capture attribute
    int32_t output_matrix;
    int32_t physics_armed;
    int32_t enable_cornerpin;
    int32_t auto_handle;
    int32_t esc_fullscreen;
    int32_t matrix_mode_async;
    symbol *drawbang;
    void *output_outlet;  // the outlets belong to the host object
    int32_t output_outlet_is_texture;
    void *dumpout_outlet;
    void *bang_outlet;
    void *window_wrapper;  // borrowed: never freed, only passed calls on to
    void *window;          // owned, like every companion down to asyncread; freed in world_free
    void *render;
    void *phys_world;
    void *node;
    void *input_cornerpin;
    void *output_cornerpin;
    void *handle;
    void *asyncread;
    symbol *context_name;
    symbol *name;
    void *matrix_wrapper;  // owned once made; freed last in world_free
    void *clock;           // owned; freed in world_free
    void *qelem;           // owned; freed in world_free
    symbol *last_output_name;
    float window_pos[2];
    int32_t initial_visible;
    int32_t high_res;
    // The names the instance listens to the renderer and the physics world under, which it
    // detaches from: a message may rename either companion behind its back.
    symbol *render_listened;
    symbol *phys_listened;
};

extern "C" {

// The library's only export. runs on: main, once at load.
__attribute__((visibility("default"))) void ext_main(void *r);

}  // extern "C"

extern kov_class *world_class;

// Every attribute accessor below (the *_get and *_set functions) runs on: main, low. The
// attributes carry the flag word that has the host run a set from main or low at once and
// queue one from any other context to low.

// ---- lifecycle (world/) ----
// runs on: main
void *world_new(symbol *s, long argc, atom *argv);
// runs on: main
void world_free(world_object *x);
// runs on: low
void world_show_window(world_object *x, symbol *s, long argc, atom *argv);
// runs on: main, low. Listens to the renderer and the physics world under the names they have
// now, detaching from the names it listened under before.
void world_follow_names(world_object *x);

// ---- frame timing (render/) ----
kov_err enable_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err displaylink_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err interval_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err fps_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err sync_set(world_object *x, void *attr, int32_t argc, atom *argv);
// runs on: any (a direct method)
void world_int(world_object *x, atom_long n);
// runs on: main
void world_schedule(world_object *x, symbol *s, long argc, atom *argv);
// runs on: clock. Two field reads, qelem_set, clock_fdelay; nothing else.
void world_tick(world_object *x);
// runs on: low
void world_qdraw(world_object *x);

// ---- draw cycle (render/) ----
// runs on: low
void world_draw(world_object *x, symbol *s, long argc, atom *argv);
// runs on: any (a direct method)
void *world_bang(world_object *x);

// ---- output modes (render/) ----
kov_err output_texture_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err output_matrix_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err enable_cornerpin_set(world_object *x, void *attr, int32_t argc, atom *argv);
void world_set_capture(world_object *x, int32_t on);
void world_output_frame(world_object *x);
void fit_matrix_to_texture(void *mx, void *texture);
// runs on: main, low (a private method that reads companion attributes). Owned by the
// caller: a new atom array object, or null.
void *world_getoutputmess(world_object *x);

// ---- attribute routing (routing/); the accessors shared by every attribute of one companion
// are in forwarding.h ----
kov_err drawto_get(world_object *x, void *attr, int32_t *argc, atom **argv);
kov_err drawto_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err phys_worldname_get(world_object *x, void *attr, int32_t *argc, atom **argv);
kov_err phys_worldname_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err windowposition_get(world_object *x, void *attr, int32_t *argc, atom **argv);
kov_err windowposition_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err dim_get(world_object *x, void *attr, int32_t *argc, atom **argv);
kov_err dim_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err name_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err fsaa_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err erase_color_set(world_object *x, void *attr, int32_t argc, atom *argv);
kov_err auto_handle_set(world_object *x, void *attr, int32_t argc, atom *argv);

// ---- message routing (routing/); the six send messages are in forwarding.h ----
// runs on: low (deferred methods)
void world_send(void *target, long argc, atom *argv, void *outlet);
void world_media(world_object *x, symbol *s, long argc, atom *argv);
// "front" (deferred) and "dblclick" (private)
void *world_front(world_object *x);

// ---- notifications and host callbacks (routing/), private methods ----
kov_err world_notify(world_object *x, symbol *s, symbol *msg, void *sender, void *data);
void world_assist(world_object *x, void *b, long m, long a, char *s);
void world_fileusage(world_object *x, void *w);
void *world_attach_name(world_object *x);
void *world_detach_name(world_object *x);
void *world_get_phys_world(world_object *x);
