// The drawing interface every companion draws through, and the renderer in use. Two
// implementations: the software raster (bit-exact, the reference) and OpenGL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kovhost/library/pixels.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/effect.hpp"
#include "kovhost/render/geometry.hpp"
#include "kovhost/render/view.hpp"

namespace kov::render {

using zel::PixelView;
using zel::Rgba;
using zel::Surface;

// Reads surfaces back without waiting on the read: each read hands over what the one before
// it captured, so a frame never waits for the read of itself.
class AsyncReader {
  public:
    virtual ~AsyncReader() = default;
    // Starts reading source. When the previous read was of a surface of the same size, its
    // pixels are now in out (width × height × 4 bytes, rows top first) and the answer is true;
    // the first read, and the first after a size change, answer false.
    virtual bool read(Surface &source, uint8_t *out) = 0;
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    virtual const char *name() const = 0;
    // The frame's drawing: target cleared to the list's clear colour (when it has one, and
    // its depth to the far plane in any case), then every item of the list drawn in order.
    virtual void draw(Surface &target, const DrawList &list) = 0;
    virtual std::unique_ptr<AsyncReader> async_reader() = 0;
    // How many times image storage has been made on the device so far (0 for the raster,
    // which has none): a texture updated in place leaves it unchanged.
    virtual long storage_made() const { return 0; }
    // How many times a mesh's vertices have been sent to the device (0 for the raster): a mesh
    // drawn frame after frame unchanged is sent once.
    virtual long meshes_sent() const { return 0; }
    // How many times pixels that live on the CPU (a matrix shown) have been sent to the device
    // (0 for the raster): a matrix shown frame after frame unchanged is sent once.
    virtual long pixels_sent() const { return 0; }
    // What the draws since the last call could not make (a texture, a multisample buffer the
    // device or the memory cap refused), in words for the drawing object's console line;
    // empty when everything was made. A mesh's failure is its own (see meshes.hpp).
    virtual std::string take_failure() { return {}; }
    // For tests: the next n storage requests to the device are refused, as a driver out of
    // memory refuses them (the raster has no device: the memory cap is its only limit).
    virtual void refuse_storage(int) {}
    // Fills the framebuffer of the drawable bound to the context now (an on-screen window's),
    // width × height, with frame scaled to it, top row at the top. False when this renderer
    // draws on no device the screen can take frames from: the caller shows the pixels.
    virtual bool show(Surface &frame, int width, int height) = 0;
    // A patch's fragment program (a whole GLSL 330 fragment shader reading tex0 … tex3 at uv
    // and writing colour) made ready to draw; null with why in *log: the shader's own compile
    // or link log, or that this renderer runs none (the raster).
    virtual std::unique_ptr<EffectProgram> make_effect(const std::string &source, std::string *log);
    // Draws program over every pixel of target. False when this renderer did not make it.
    virtual bool run_effect(EffectProgram &program, Surface &target, const EffectInputs &inputs);
};

// What the raster answers an effect with: drawing a patch's shader needs the device.
inline constexpr const char *kEffectNeedsGl = "effects are drawn by OpenGL shaders: run with --renderer gl";

enum class RendererKind { raster, gl };

// Makes kind the renderer of every drawing from now on. Empty on success, else why it could
// not start (and the renderer in use stays as it was). The raster is in use until then.
std::string use_renderer(RendererKind kind);
Renderer &renderer();

// Whether that image replaces every pixel of the target (drawings copy, never blend): always
// when stretched, and when kept in proportion only if the shapes match, leaving no bars.
bool image_covers(int tw, int th, int sw, int sh, bool preserve_aspect);

// The two implementations, for use_renderer and for tests that compare them.
Renderer &raster_renderer();
// Null, with why in *error, when no OpenGL context can be made.
Renderer *gl_renderer(std::string *error);

}  // namespace kov::render
