// Script commands that wire boxes together: a cord from one box's outlet to another's inlet, and
// taking it away.
#include <algorithm>
#include <string>

#include "kov/kov.h"
#include "kovhost/api/object.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/cli/script_commands.hpp"

namespace kov::cli {
namespace {

struct CordEnds {
    Box *from = nullptr;
    Outlet *outlet = nullptr;
    Box *to = nullptr;
    int outlet_index = 0;
    int inlet = 0;
};

// A K B [J], checked: both boxes, an outlet A has, and an inlet B has (every box has one, 0).
bool cord_ends(SessionState &s, const Args &a, CordEnds *ends, std::string *error) {
    atom_long k = 0, j = 0;
    ends->from = s.find_box(a[0], error);
    if (!ends->from || !want_long(a[1], "the outlet K", &k, error)) return false;
    ends->to = s.find_box(a[2], error);
    if (!ends->to || (a.size() > 3 && !want_long(a[3], "the inlet J", &j, error))) return false;
    if (!ends->from->object || !ends->to->object) {
        *error = "cords join boxes the host made";
        return false;
    }
    const std::vector<Outlet *> outlets = outlets_of(*ends->from->object);
    if (k < 0 || static_cast<size_t>(k) >= outlets.size()) {
        *error = a[0].text + " has no outlet " + a[1].text +
                 (outlets.empty() ? std::string(": it has none")
                                  : ": its outlets are 0 to " + std::to_string(outlets.size() - 1));
        return false;
    }
    const int inlets = ends->to->object->inlet_count();
    if (j < 0 || j >= inlets) {
        *error = a[2].text + " has no inlet " + a[3].text +
                 (inlets == 1 ? std::string(": a box has one inlet, 0")
                              : ": its inlets are 0 to " + std::to_string(inlets - 1));
        return false;
    }
    ends->outlet = outlets[static_cast<size_t>(k)];
    ends->outlet_index = static_cast<int>(k);
    ends->inlet = static_cast<int>(j);
    return true;
}

bool corded(const CordEnds &e) {
    const auto &c = e.outlet->connections;
    return std::any_of(c.begin(), c.end(), [&](const Outlet::Connection &k) {
        return k.target == e.to->handle && k.inlet == e.inlet;
    });
}

std::string cord_name(const Args &a) {
    return a[0].text + "." + a[1].text + " to " + a[2].text + "." + (a.size() > 3 ? a[3].text : "0");
}

bool cmd_connect(SessionState &s, const Args &a, std::string *error) {
    CordEnds e;
    if (!cord_ends(s, a, &e, error)) return false;
    // A second cord between the same two ends would deliver every message twice.
    if (corded(e)) {
        *error = "there is a cord from " + cord_name(a) + " already";
        return false;
    }
    return connect(e.from->handle, e.outlet_index, e.to->handle, e.inlet);
}

bool cmd_disconnect(SessionState &s, const Args &a, std::string *error) {
    CordEnds e;
    if (!cord_ends(s, a, &e, error)) return false;
    if (!corded(e)) {
        *error = "there is no cord from " + cord_name(a);
        return false;
    }
    disconnect(e.from->handle, e.outlet_index, e.to->handle, e.inlet);
    return true;
}

constexpr CommandRow kRows[] = {
    {"connect", cmd_connect, 3, 4, "connect A K B [J]"},
    {"disconnect", cmd_disconnect, 3, 4, "disconnect A K B [J]"},
};

}  // namespace

std::span<const CommandRow> cord_commands() {
    return kRows;
}

}  // namespace kov::cli
