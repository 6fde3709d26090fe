// Outlets: what leaves a box, where it goes (connections to other boxes' inlets) and who
// watches it (probes, for tests and the kovhost command).
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "kovhost/api/object.hpp"

namespace kov {

class Outlet : public NativeObject {
  public:
    Outlet(HostObject &owner, symbol *type);
    ~Outlet() override;
    // A copy of other's connections, as a fresh outlet made in other's place needs.
    void take_connections_of(const Outlet &other);
    HostObject &owner() const { return *owner_; }
    symbol *type() const { return type_; }  // null for an untyped outlet
    // Its position counted from the left, or -1 once its owner no longer lists it.
    int index() const;
    Outlet *as_outlet() override { return this; }

    struct Connection {
        void *target;  // handle of the receiving object
        int inlet;
    };
    std::vector<Connection> connections;  // changed only through connect and disconnect

  private:
    HostObject *owner_;
    symbol *type_;
};

// The outlets of an object, left to right; the object owns them.
std::vector<Outlet *> outlets_of(HostObject &o);

// Called for every message that leaves any outlet, in order, with the owner, the outlet's
// index from the left, the selector ("bang" for a bang) and the atoms.
using OutletProbe =
    std::function<void(HostObject &box, int outlet, symbol *selector, std::span<const atom> args)>;
int add_outlet_probe(OutletProbe probe);
void remove_outlet_probe(int id);
void clear_outlet_probes();

// Connects outlet k of from to the inlet of to (a cord): what leaves it arrives as a typedmess,
// exactly as a message the patch sent, in the context the outlet was used in. An outlet's cords
// deliver in the order they were made, each delivery finished (with everything it sent on)
// before the next begins. Cords go when either end is freed.
// False (with a console line) when from has no such outlet or either is not an object.
bool connect(void *from, int outlet, void *to, int inlet = 0);
void disconnect(void *from, int outlet, void *to, int inlet = 0);

// The inlet of target that the message target is handling now arrived at by a cord; 0 for a
// message sent to it straight (by a script, another box's call), and for any other object.
int arriving_inlet(const void *target);

// How many deliveries may be under way inside one another before the message is taken for a loop
// of cords: the loop is named in one console line and the rest of that message's deliveries are
// dropped. The same happens sooner when the thread's stack is within a margin of its end.
inline constexpr size_t kMaxCordDepth = 1000;

// Makes an outlet on owner, as outlet_new does, to the left of those it has; owned by owner.
Outlet *add_outlet(HostObject &owner, symbol *type);

// Sends from an outlet: the trace, the probes, then the connections.
void outlet_send(Outlet &o, symbol *selector, std::span<const atom> args);

// The outlet behind handle o; null (with a console line naming caller) when it is none.
Outlet *as_outlet(void *o, const char *caller);
// Sends from an object's dump-out; false (with a console line) when it has none.
bool send_dumpout(HostObject &o, symbol *sel, std::span<const atom> args);
// Forgetting a freed object: the connections into it.
void forget_connections_to(const void *handle);

}  // namespace kov
