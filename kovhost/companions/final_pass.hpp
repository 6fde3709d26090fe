// A scene node's final pass: something (an effect) that takes the node's captured frame each
// frame and answers the texture that stands for the frame from then on.
#pragma once

#include "kov/kov_types.h"
#include "kovhost/library/texture.hpp"

namespace kov::companions {

class FinalPass {
  public:
    FinalPass();
    virtual ~FinalPass();  // no longer found
    FinalPass(const FinalPass &) = delete;
    FinalPass &operator=(const FinalPass &) = delete;
    // The node (by its name, the world's) this is the final pass of now; null for none.
    virtual symbol *final_for() const = 0;
    // The name of the texture the frame leaves as, or null while the pass has nothing to give
    // (no program yet): the node then answers no final pass at all.
    virtual symbol *final_output() const = 0;
    // Draws the frame just captured into scene through the pass.
    virtual void run_final(zel::Texture &scene) = 0;
};

// The final pass of the node named name, the one made first when several claim it; null for
// none. Main and low only, as every companion.
FinalPass *final_pass_for(symbol *name);

}  // namespace kov::companions
