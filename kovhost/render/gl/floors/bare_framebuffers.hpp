// The floor of a GL window's first frames: bare framebuffers of the window's size made and
// cleared in a context of their own, as cheaply as OpenGL makes them. Built into the bench only.
#pragma once

#include <string>
#include <vector>

namespace kov::render::gl::floors {

class BareFramebuffers {
  public:
    BareFramebuffers();
    ~BareFramebuffers();
    BareFramebuffers(const BareFramebuffers &) = delete;
    BareFramebuffers &operator=(const BareFramebuffers &) = delete;

    // Empty when the context could be made, else why not.
    const std::string &error() const { return error_; }
    // n framebuffers of width x height, each a texture cleared to transparent black, waited for.
    void make_and_clear(int n, int width, int height);
    // Frees what make_and_clear made.
    void release();

  private:
    struct Context;
    Context *context_ = nullptr;
    std::string error_;
    std::vector<unsigned> textures_, framebuffers_;
};

// Waits until the context current now has drawn everything asked of it (the host's, so that a
// timed frame includes the device's work, as the floor's does).
void wait_for_current_device();

}  // namespace kov::render::gl::floors
