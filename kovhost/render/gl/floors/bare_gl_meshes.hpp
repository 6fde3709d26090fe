// The floor of the shapes benchmark: a bare EGL + libepoxy program, in a context of its own,
// that draws one mesh many times (one draw call each, its own transform, lit per vertex by one
// directional light with a depth buffer) into a framebuffer and reads the frame back. Built
// into the bench only; here because OpenGL is included nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kov::render::gl::floors {

struct BareDraw {
    std::array<float, 16> to_clip, to_world;  // column-major
};

class BareGlMeshes {
  public:
    // positions and normals: three floats a corner, three corners a triangle.
    BareGlMeshes(int width, int height, const std::vector<float> &positions,
                 const std::vector<float> &normals);
    ~BareGlMeshes();
    BareGlMeshes(const BareGlMeshes &) = delete;
    BareGlMeshes &operator=(const BareGlMeshes &) = delete;

    const std::string &error() const;
    // Clears colour and depth, draws the mesh once per entry of draws in colour, lit from
    // light with ambient, and reads the frame into out (width x height x 4 bytes).
    void frame(const std::vector<BareDraw> &draws, std::array<float, 4> colour, std::array<float, 3> light,
               float ambient, std::vector<uint8_t> &out);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace kov::render::gl::floors
