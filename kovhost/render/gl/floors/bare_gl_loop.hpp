// The floors of the GL benchmarks: a bare EGL + libepoxy program, in a context of its own,
// that clears a framebuffer, draws one textured quad from a 640 x 480 texture and reads the
// frame back, synchronously or through a ring of two pixel buffers. Built into the bench only;
// here because OpenGL is included nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kov::render::gl::floors {

class BareGlLoop {
  public:
    // A framebuffer of width x height. Leaves whatever context was current as it found it.
    BareGlLoop(int width, int height);
    ~BareGlLoop();
    BareGlLoop(const BareGlLoop &) = delete;
    BareGlLoop &operator=(const BareGlLoop &) = delete;

    // Empty when the loop could be set up, else why not.
    const std::string &error() const;
    // One frame read back into out (width x height x 4 bytes) at once; or through the ring, so
    // that out receives the frame before (the first call reads its own).
    void frame_sync(std::vector<uint8_t> &out);
    void frame_async(std::vector<uint8_t> &out);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace kov::render::gl::floors
