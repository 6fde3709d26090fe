// What `kovhost run` needs from the host's layers, in one place: the loader, the patcher,
// outlet observation, which objects a box made, the companions' test hooks and matrices.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kov/kov_types.h"
#include "kovhost/cli/clock_figures.hpp"
#include "kovhost/cli/png_io.hpp"

namespace kov {
class HostObject;
}

namespace kov::cli::host {

using cli::ClockFigures;

// Loads a plug-in library by path; a library already loaded is not loaded again.
bool load_plugin(const std::string &path, std::string *error);
// Whether a class of that name can be made in the box namespace now.
bool box_class_known(symbol *class_name);
// Why the host's module holding the class cannot be loaded, or "" (loaded, or no module's).
std::string module_failure(symbol *class_name);
// Asked for a class the host does not know when a box of it is made (by the script or by
// another box); answers whether it has made the class known. Null removes it.
void set_class_finder(std::function<bool(symbol *class_name)> finder);

// The script's patcher: an entry in its own store, and boxes made inside it.
void patcher_put(symbol *entry);
// The box is called name in the trace and in outlet output from its first moment.
void *new_box(symbol *class_name, std::span<atom> args, std::string_view name);
void free_box(void *box);

// Every message that leaves any outlet, from the moment the outlet is made.
using OutletSink =
    std::function<void(HostObject *owner, int index, const symbol *selector, std::span<const atom> args)>;
void set_outlet_sink(OutletSink sink);

// An object a box made, remembered by handle: it may be freed before the box is, so it is
// used only while the handle still leads to the same live object.
struct Made {
    const void *handle = nullptr;
    HostObject *object = nullptr;
    HostObject *alive() const;
};
// The objects made while the most recent new_box ran, the box itself excluded.
std::vector<Made> made_by_last_box();

// Whether the attribute is stored as a float32, so that `get` prints it in that precision.
bool attr_is_float32(void *obj, symbol *attr);
// What a box's attribute, or an attribute of a box class, was declared as: its type (null when
// there is no such attribute) and how many values it holds at most.
struct AttrDecl {
    symbol *type = nullptr;
    long count = 0;
};
AttrDecl attr_decl(void *obj, symbol *attr);
AttrDecl class_attr_decl(symbol *class_name, symbol *attr);
// Whether the object has the attribute at all: asked before a script's set or get, so a name it
// lacks is one line from the script, not the host's complaint and the script's after it.
bool has_attr(void *obj, symbol *attr);

// Companion test hooks, each on an object a box made; the caller has checked its kind with
// is_window or is_scene_node.
bool is_window(HostObject *o);
bool is_scene_node(HostObject *o);
// A key pressed and let go.
void window_key(HostObject *window, atom_long code, atom_long modifiers);
void window_mouse(HostObject *window, atom_long x, atom_long y, atom_long button, atom_long modifiers);
void window_move(HostObject *window, atom_long x, atom_long y);
// The wheel turned by steps over x, y; over the window's middle when x is negative.
void window_wheel(HostObject *window, double steps, atom_long x, atom_long y);
// texture null takes the final pass away.
void node_finalpass(HostObject *node, symbol *texture);

// Registered matrices as RGBA8 images: made, filled, read back (matrix_read also reads a
// texture by its name).
bool matrix_make(symbol *name, RgbaImage &&image, std::string *error);
bool matrix_read(symbol *name, RgbaImage *image, std::string *error);
// The pixels of a registered 4-plane char matrix where they are, valid until it next changes.
struct MatrixPixels {
    const uint8_t *data = nullptr;
    int width = 0, height = 0;
    size_t stride = 0;
};
bool matrix_pixels(symbol *name, MatrixPixels *out, std::string *error);
// Frees the matrices matrix_make made.
void release_matrices();

// What the first clock and queue element among made measured, for --stats. False when made
// holds no clock.
bool clock_figures(const std::vector<Made> &made, ClockFigures *out);
// Frames box dropped on its own account (a video's frames not decoded in time), 0 for others.
uint64_t frames_dropped_by(HostObject *box);

}  // namespace kov::cli::host
