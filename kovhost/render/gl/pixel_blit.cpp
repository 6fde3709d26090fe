// One texture and framebuffer for every window's frame, in the shared context: a sub-image
// update while the size holds, then one blit that also turns the rows the right way up.
#include "kovhost/render/gl/pixel_blit.hpp"

#include <epoxy/gl.h>

namespace kov::render::gl {

void show_pixels(zel::PixelView frame, int width, int height) {
    static GLuint texture = 0, framebuffer = 0;
    static int tw = 0, th = 0;
    if (frame.empty()) return;
    if (texture == 0) {
        glGenTextures(1, &texture);
        glGenFramebuffers(1, &framebuffer);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, int(frame.stride / 4));
    if (frame.width != tw || frame.height != th) {
        tw = frame.width;
        th = frame.height;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.data);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, frame.data);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Row 0 of the frame is its top; the window's framebuffer counts rows from the bottom.
    glBlitFramebuffer(0, 0, tw, th, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

}  // namespace kov::render::gl
