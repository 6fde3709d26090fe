// The floor of the effect benchmark: a bare EGL + libepoxy program, in a context of its own,
// that draws one full-screen triangle with a given fragment shader from a texture into a
// framebuffer of the same size and waits for it. Built into the bench only.
#pragma once

#include <memory>
#include <string>

namespace kov::render::gl::floors {

class BareEffect {
  public:
    // fragment reads tex0 at uv and writes colour, as an effect's program does.
    BareEffect(int width, int height, const std::string &fragment);
    ~BareEffect();
    BareEffect(const BareEffect &) = delete;
    BareEffect &operator=(const BareEffect &) = delete;

    const std::string &error() const;  // empty when it could be set up
    // One pass, waited for.
    void pass();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// Waits until the context current on this thread (the host's) has done all it was asked: what
// the bare pass does after its drawing, so that both are timed to the same point.
void finish_current_context();

}  // namespace kov::render::gl::floors
