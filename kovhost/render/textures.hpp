// Textures as renderer resources, by handle: made, updated, read and destroyed through these
// calls, each either valid or failed with the reason, whichever renderer draws them. Their
// pixels count against --max-memory; a renderer keeps its device copy beside them.
#pragma once

#include <cstdint>
#include <string>

#include "kovhost/library/pixels.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/draw_list.hpp"

namespace kov::render {

enum class TextureState { none, valid, failed };

// A texture of width × height, transparent black. The handle is given even when the pixels
// could not be had (over the memory cap, or none left): its state is then failed, and *why
// (when asked) says why, for the object that wanted it to report.
TextureId create_texture(int width, int height, std::string *why = nullptr);
// Replaces the pixels with pixels: in place while the size is unchanged (a sub-image update
// on the device), else the storage is made again at the new size. False, with why, when the
// handle is not a live texture or the new size cannot be had (the texture is then as it was).
bool update_texture(TextureId id, zel::PixelView pixels, std::string *why = nullptr);
// Copies the pixels into out (width × height × 4 bytes, rows top first); false for a handle
// that is not a valid texture.
bool read_texture(TextureId id, uint8_t *out);
// Frees it: the handle, and every copy of it, is from now on of no texture.
void destroy_texture(TextureId id);
TextureState texture_state(TextureId id, std::string *why = nullptr);
// For renderers: the texture's surface (null unless valid), and marking it failed when the
// device could not make its copy (the next texture_state answers why).
zel::Surface *texture_surface(TextureId id);
void texture_failed(TextureId id, const std::string &why);
// Textures alive now, for tests that look for leaks.
size_t textures_alive();

}  // namespace kov::render
