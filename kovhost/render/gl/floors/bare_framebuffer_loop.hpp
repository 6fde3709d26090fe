// The floor of many GL worlds' frames: a bare EGL + libepoxy loop, in a context of its own, over
// n framebuffers, each cleared and drawn with one textured quad from a texture of its size, the
// device waited for once at the end of the round. Nothing is read back: the worlds it is the
// floor of send no matrix. Built into the bench only; here because OpenGL is included nowhere
// else.
#pragma once

#include <memory>
#include <string>

namespace kov::render::gl::floors {

class BareFramebufferLoop {
  public:
    // n framebuffers of width x height. Leaves whatever context was current as it found it.
    BareFramebufferLoop(int n, int width, int height);
    ~BareFramebufferLoop();
    BareFramebufferLoop(const BareFramebufferLoop &) = delete;
    BareFramebufferLoop &operator=(const BareFramebufferLoop &) = delete;

    // Empty when the loop could be set up, else why not.
    const std::string &error() const;
    // One round: every framebuffer cleared and drawn, then waited for.
    void round();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace kov::render::gl::floors
