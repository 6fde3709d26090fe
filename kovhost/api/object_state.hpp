// What the host keeps for every object besides its own class's data, and the table of live
// handles that lets a bad pointer be told apart from an object without touching it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovhost/api/object.hpp"

namespace kov {

class Outlet;

struct ObjectState {
    // Out of line, where an Outlet is a complete type.
    ObjectState();
    ~ObjectState();
    ObjectState(const ObjectState &) = delete;
    ObjectState &operator=(const ObjectState &) = delete;

    // Set through set_library_object, which keeps joined_boxes of the library object in step,
    // so that freeing either side touches only the other. First: a box wrapper's every frame
    // asks for it (kov_zel_obex_zelob_get).
    HostObject *library_object = nullptr;
    std::vector<std::unique_ptr<Outlet>> outlets;  // left to right; freed with the object
    void *dumpout = nullptr;                       // the outlet kov_zel_obex_dumpout sends from
    std::map<symbol *, void *> store;
    void *patcher = nullptr;                  // handle of the patcher the box was made in, or null
    std::vector<ObjectState *> joined_boxes;  // boxes whose library_object this object is
    bool host_owned = false;
    // The plug-in box whose code made it, at the maximal checking level (left_at_free.hpp).
    const void *made_by = nullptr;
    // Kept here rather than in the object: names are for the trace and the console only.
    std::string class_name;
    std::string trace_name;
};

// The live table. Handles are registered by NativeObject and plug-in boxes while they live.
void register_handle(const void *handle, HostObject *obj);
void unregister_handle(const void *handle);
std::vector<HostObject *> live_objects();

// While it lives, records every object registered (on any thread), in order, so that finding
// what a constructor made costs what it made rather than a pass over every live object.
struct MadeObject {
    const void *handle;
    HostObject *object;
};
class MadeRecorder {
  public:
    MadeRecorder();
    ~MadeRecorder();  // hands what it saw on to a recorder made before it, if any
    MadeRecorder(const MadeRecorder &) = delete;
    MadeRecorder &operator=(const MadeRecorder &) = delete;
    // What it saw registered that is still live now, in the order it was registered.
    std::vector<MadeObject> still_live() const;

  private:
    std::vector<MadeObject> log_;
    std::vector<MadeObject> *outer_ = nullptr;
};

// Native class factories, or null. A class of a host module (kovhost/api/modules.hpp) loads it.
const BoxFactory *find_native_box_class(std::string_view name);
const LibraryFactory *find_native_library_class(std::string_view name);
// The names registered so far, loading no module.
std::vector<std::string> native_box_class_names();
std::vector<std::string> native_library_class_names();

// Per-class serials start again from 1 (test fixtures, between scripts).
void reset_trace_serials();
// The next object made of class_name takes this trace name instead of a serial one.
void name_next_object(std::string_view class_name, std::string_view trace_name);
// Whether a pending name was taken since name_next_object; clears it either way.
bool take_pending_name_used();

}  // namespace kov
