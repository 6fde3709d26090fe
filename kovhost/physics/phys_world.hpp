// The physics world: a Bullet dynamics world, named, that steps once per frame of the drawing
// context it draws into, before anything draws there; "forcecheck" says whether that context
// exists yet. Bodies join it by naming it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kovhost/companions/before_drawing.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/physics/mouse_drag.hpp"

class btDiscreteDynamicsWorld;

namespace kov::physics {

class RigidBody;

class PhysWorld : public zel::LibraryObject, public companions::BeforeDrawing {
  public:
    // name: its name, or _zel_sym_nothing for a fresh one.
    explicit PhysWorld(symbol *name);
    ~PhysWorld() override;

    // Test hook: true makes "forcecheck" answer null whatever exists.
    void force_null_answer(bool on) { force_null_ = on; }
    int forcecheck_count() const { return checks_; }

    // One frame: by the host time since the last frame while enabled (nothing on the first
    // frame after being enabled, which starts the count).
    void before_drawing(symbol *context) override;
    // Advances by elapsed seconds at once, as a frame would: Bullet's fixed steps, then what
    // the bodies report and the collisions that began. For tests and benchmarks.
    void step(double elapsed_seconds);

    btDiscreteDynamicsWorld &dynamics();
    // Whether the Bullet world has been made (by the first body to join).
    bool has_dynamics() const { return bullet_ != nullptr; }
    MouseDrag &mouse_drag() { return drag_; }
    // Bodies join and leave; the world never owns them.
    void add(RigidBody &body);
    void remove(RigidBody &body);
    // Bodies in the order they joined (gone ones skipped).
    std::vector<RigidBody *> bodies() const;

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    void after_rename(symbol *old_name, symbol *new_name) override;

  private:
    // The physics world itself when its context exists, else null.
    void forcecheck(zel::Call &call);
    // Every body back where it was made, at rest unless it was made moving.
    void reset(zel::Call &call);
    // "pick X Y": the body drawn under window pixel (X, Y), out to the listeners as
    // "pick BODY X Y Z" (where the pixel's ray meets it), or "pick none".
    void pick(zel::Call &call);
    void tell_listeners(std::span<atom> atoms);
    // Bodies that name this world and are not yet in it join.
    void adopt();
    // Gravity into the Bullet world, when there is one.
    void apply_settings();
    // What each reporting body says after a step, then the contacts that began; false when
    // the world went while an outlet's message was being handled.
    bool report_bodies();
    void report_collisions();
    void compact();

    // Owned; made when the first body joins.
    struct Bullet;
    std::unique_ptr<Bullet> bullet_;
    MouseDrag drag_{*this};            // after bullet_: its joint goes first
    std::vector<RigidBody *> bodies_;  // null where one left while the list was being read
    int reading_ = 0;                  // > 0 while bodies_ is being walked
    // The pairs of bodies touching after the last step, each pair in a fixed order, sorted;
    // and the next step's, gathered in a vector kept from step to step, so that a world of
    // resting bodies allocates nothing to know which contacts are new.
    using Pair = std::pair<const RigidBody *, const RigidBody *>;
    std::vector<Pair> touching_, touching_next_;
    bool touching(const Pair &p) const;
    std::optional<double> last_step_ms_;
    // False once the world is gone: a step checks it after every message it sends.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool force_null_ = false;
    int checks_ = 0;
};

PhysWorld *phys_world_of(void *handle);
// The physics world registered under name, or null.
PhysWorld *phys_world_named(symbol *name);

// A float as Bullet computes it, widened to the double whose shortest decimal form is the
// float's own: what the patch is told reads the same as what was simulated, digit for digit.
double reported(float value);

}  // namespace kov::physics
