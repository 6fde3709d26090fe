// Work that must happen once per frame of a drawing context, before anything draws into it
// (a physics world moving its bodies before they are drawn where they now are).
#pragma once

#include "kov/kov_types.h"

namespace kov::companions {

class BeforeDrawing {
  public:
    BeforeDrawing() = default;
    virtual ~BeforeDrawing();  // stops listening
    BeforeDrawing(const BeforeDrawing &) = delete;
    BeforeDrawing &operator=(const BeforeDrawing &) = delete;

    // Runs as a frame of context begins, before its first drawable draws.
    virtual void before_drawing(symbol *context) = 0;

  protected:
    // From now on called before every frame of context; null stops it.
    void listen_before(symbol *context);

  private:
    symbol *context_ = nullptr;
};

// Runs every listener of context, in the order they began listening. A listener that makes,
// moves or frees listeners (its own included) while this runs is safe: those gone are not
// called, those added wait for the next frame.
void run_before_drawing(symbol *context);

}  // namespace kov::companions
