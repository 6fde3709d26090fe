// The physics world: named, drawing into the world's context; "forcecheck" says whether
// that context exists yet.
#pragma once

#include <optional>

#include "kovhost/library/library_object.hpp"

namespace kov::companions {

class PhysWorld : public zel::LibraryObject {
  public:
    // name: its name, or _zel_sym_nothing for a fresh one.
    explicit PhysWorld(symbol *name);
    // Test hook: true makes "forcecheck" answer null whatever exists.
    void force_null_answer(bool on) { force_null_ = on; }
    int forcecheck_count() const { return checks_; }

  protected:
    const zel::MethodTable &methods() const override;

  private:
    // The physics world itself when its context exists, else null.
    void forcecheck(zel::Call &call);
    bool force_null_ = false;
    int checks_ = 0;
};

PhysWorld *phys_world_of(void *handle);

}  // namespace kov::companions
