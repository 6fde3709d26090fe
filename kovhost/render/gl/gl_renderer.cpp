// The OpenGL renderer behind the drawing interface: OpenGL 3.3 core through libepoxy. Each
// surface is a texture with a framebuffer object attached; pixels are kept with row 0 at the
// framebuffer's y 0, so a read-back's rows come out top first as the matrices hold them.
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/render/gl/gl_context.hpp"
#include "kovhost/render/gl/gl_effect.hpp"
#include "kovhost/render/gl/gl_images.hpp"
#include "kovhost/render/gl/gl_meshes.hpp"
#include "kovhost/render/gl/gl_shaders.hpp"
#include "kovhost/render/gl_module.hpp"
#include "kovhost/render/image_rect.hpp"
#include "kovhost/render/renderer.hpp"
#include "kovhost/render/textures.hpp"

namespace kov::render {

namespace {

using namespace gl;

GLuint compile(GLenum kind, const char *text, std::string *log) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[1024] = {};
        glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        *log += buffer;
    }
    return shader;
}

// The program made of the two sources; 0 when either does not compile (log says why) or they do
// not link.
GLuint link(const char *vertex, const char *fragment, std::string *log) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertex, log);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, log);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok && log->empty()) return program;
    glDeleteProgram(program);
    return 0;
}

class Gl : public Renderer {
  public:
    // Builds the program; *error says why when it cannot.
    explicit Gl(std::string *error) {
        std::string log;
        if (!rectangle_.build(kRectangleShader, &log) ||
            !one_to_one_.build(kOneToOneShader, &log, kOneToOneVertexShader)) {
            *error = "the OpenGL drawing program did not build: " + log;
            return;
        }
        glGenVertexArrays(1, &vertex_array_);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        if (!triangles_.build(&log)) {
            *error = "the OpenGL triangle program did not build: " + log;
            return;
        }
    }

    const char *name() const override { return "gl"; }

    void draw(Surface &target, const DrawList &list) override {
        if (list.empty() && !list.clear()) return;
        // A clear to the colour the surface already holds everywhere would change no pixel;
        // a clear alone is kept as the colour, made on the device only when it is needed.
        if (list.empty()) {
            if (target.one_colour() != list.clear()) target.fill(*list.clear());
            return;
        }
        target.before_drawing_into();
        GlImage &to = on_device(target, !list.multisampled() && tests_depth(list));
        if (to.failed()) {
            failed("the device refused the frame's texture of " + size_words(to));
            return;
        }
        bind_target(to, target);
        if (list.multisampled() && !list.empty() && multisampled(target.width(), target.height())) {
            // 4× multisampling: drawn into the multisampled buffer over what the target holds,
            // then resolved into the target.
            glBindFramebuffer(GL_FRAMEBUFFER, multisampled_.framebuffer);
            glDepthMask(GL_TRUE);
            if (list.clear()) {
                const Rgba c = *list.clear();
                glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            } else {
                glClear(GL_DEPTH_BUFFER_BIT);
                draw_into(multisampled_.framebuffer, target.width(), target.height(), to.texture(),
                          target.width(), target.height(), {0, 0, target.width(), target.height()}, 0.5f);
            }
            triangles_.draw(*this, multisampled_.framebuffer, target.width(), target.height(), list, nullptr);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled_.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer());
            glBlitFramebuffer(0, 0, target.width(), target.height(), 0, 0, target.width(), target.height(),
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            target.drawn_on_device();
            return;
        }
        // Depth is made and cleared by the list's first drawing that uses it (triangles_.draw):
        // a list of one flat image, the usual frame, then touches no depth, which a software
        // device draws at the speed of a plain copy, and a new target's first frame changes its
        // framebuffer once, not again for a depth buffer nothing tests (on llvmpipe each change
        // of a bound framebuffer with drawing pending hands the drawing to its threads and
        // waits for them).
        if (list.clear()) {
            const Rgba c = *list.clear();
            glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        target.drawn_on_device();
        triangles_.draw(*this, to.framebuffer(), target.width(), target.height(), list, &to);
    }

    std::unique_ptr<AsyncReader> async_reader() override { return gl::make_gl_reader(); }
    std::unique_ptr<EffectProgram> make_effect(const std::string &source, std::string *log) override {
        return gl::make_effect(source, log);
    }
    bool run_effect(EffectProgram &program, Surface &target, const EffectInputs &inputs) override {
        return gl::run_effect(program, target, inputs);
    }
    long storage_made() const override { return storage_count; }
    long meshes_sent() const override { return triangles_.meshes.sent(); }
    long pixels_sent() const override { return pixels_sent_; }
    std::string take_failure() override { return std::exchange(failure_, {}); }
    void refuse_storage(int n) override { gl::refuse_storage(n); }

    bool show(Surface &frame, int width, int height) override {
        GlImage &from = on_device(frame);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The frame's row 0 is at y 0; the window's own framebuffer has its top row last.
        glBlitFramebuffer(0, 0, frame.width(), frame.height(), 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        return true;
    }

  private:
    // Whether drawing the list will likely use depth: two items drawn in the world with the
    // depth test, or one that is not an upright image (an image alone is copied without it).
    // A wrong guess costs only time: the depth buffer is made when first used in any case.
    static bool tests_depth(const DrawList &list) {
        int tested = 0;
        for (const DrawItem &item : list.items()) {
            if (item.count == 0 || item.space != Space::world || !item.depth_test) continue;
            if (++tested > 1 || !image_rect(list, item)) return true;
        }
        return false;
    }

    // The first failure since the last take_failure is kept: one line, not one a frame.
    void failed(std::string why) {
        if (failure_.empty()) failure_ = std::move(why);
    }
    static std::string size_words(const GlImage &image) {
        return std::to_string(image.width()) + "x" + std::to_string(image.height());
    }

    // The multisampled buffers at w × h; false when the memory cap or the device refuses them:
    // the list is then drawn without. Said once, and not asked again until the size changes.
    bool multisampled(int w, int h) {
        std::string why;
        if (std::pair(w, h) == refused_multisample_) return false;
        refused_multisample_ = {};
        if (!multisampled_.size(w, h, &why)) {
            refused_multisample_ = {w, h};
            failed("fsaa is off: no 4x multisampled buffers of " + std::to_string(w) + "x" +
                   std::to_string(h) + " (" + why + ")");
            return false;
        }
        return true;
    }

    void bind_target(GlImage &image, Surface &target) {
        gl::make_current();
        glBindFramebuffer(GL_FRAMEBUFFER, image.framebuffer());
        glViewport(0, 0, target.width(), target.height());
    }

    // The device texture an item samples, its size in pixels (the rows the image is) and the
    // share of the texture's rows those are; false when it has none to show.
    bool source(const DrawItem &item, GLuint *texture, int *sw, int *sh, float *rows_share) {
        const TextureRef &t = item.texture;
        if (!t.pixels.empty()) {
            // The staging texture keeps its storage while the size holds: a sub-image update.
            std::string why;
            if (t.staging == nullptr || !t.staging->resize(t.pixels.width, t.pixels.height, &why))
                return false;
            GlImage &image = on_device(*t.staging);
            if (image.failed()) {
                failed("the device refused a texture of " + size_words(image));
                return false;
            }
            // Pixels known not to have changed since they were staged are not sent again.
            if (t.changes == 0 || image.staged != t.changes) {
                image.upload_rows(t.pixels.data, t.pixels.stride, t.pixels.height);
                image.staged = t.changes;
                ++pixels_sent_;
            }
            t.staging->drawn_on_device();
            *texture = image.texture(), *sw = t.pixels.width, *sh = t.pixels.height, *rows_share = 1;
            return true;
        }
        Surface *s = t.surface != nullptr ? t.surface : texture_surface(t.id);
        if (s == nullptr) return false;
        GlImage &image = on_device(*s);
        if (image.failed()) {
            const std::string why = "the device refused a texture of " + size_words(image);
            if (t.id) texture_failed(t.id, why);
            failed(why);
            return false;
        }
        const int rows = t.surface != nullptr && t.rows > 0 ? std::min(t.rows, s->height()) : s->height();
        *texture = image.texture(), *sw = s->width(), *sh = rows;
        *rows_share = float(rows) / float(s->height());
        return true;
    }

    // The image on the rectangle at, sampled in whole numbers as the raster does, into a
    // framebuffer of tw × th; or, with a sampler, through the texture unit with it.
    void draw_into(GLuint framebuffer, int tw, int th, GLuint texture, int sw, int sh, Placement at,
                   float depth, GLuint sampler = 0) {
        if (sw <= 0 || sh <= 0) return;
        // At its own size, the frame's usual case, each pixel takes its own texel.
        const Program &p = sampler != 0 || (at.width == sw && at.height == sh) ? one_to_one_ : rectangle_;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, tw, th);
        glUseProgram(p.id);
        glUniform4i(p.place, at.left, at.top, at.width, at.height);
        glUniform2i(p.target_size, tw, th);
        glUniform2i(p.source_size, sw, sh);
        glUniform1f(p.depth, depth);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The texture's own nearest sampling, not a draw list's sampler left bound.
        if (&p == &one_to_one_) glBindSampler(0, sampler);
        glBindVertexArray(vertex_array_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // The image program: the rectangle vertex shader and its fragment shader, and where its
    // uniforms are.
    struct Program {
        GLuint id = 0;
        GLint place = -1, target_size = -1, source_size = -1, depth = -1;
        bool build(const char *fragment, std::string *log, const char *vertex = kVertexShader) {
            id = link(vertex, fragment, log);
            if (id == 0) return false;
            place = glGetUniformLocation(id, "place");
            depth = glGetUniformLocation(id, "depth");
            target_size = glGetUniformLocation(id, "target_size");
            source_size = glGetUniformLocation(id, "source_size");
            return true;
        }
    };

    // A program of the draw list's triangles and where its uniforms are.
    struct TriangleProgram {
        GLuint id = 0;
        GLint to_clip = -1, to_world = -1, pixels = -1, target_size = -1, lit = -1, light = -1, ambient = -1,
              uv_scale = -1, image = -1;
        bool build(const char *fragment, std::string *log) {
            id = link(kTriangleVertexShader, fragment, log);
            if (id == 0) return false;
            auto at = [this](const char *name) { return glGetUniformLocation(id, name); };
            to_clip = at("to_clip"), to_world = at("to_world"), pixels = at("pixels");
            target_size = at("target_size"), lit = at("lit"), light = at("light"), ambient = at("ambient");
            uv_scale = at("uv_scale"), image = at("image");
            return true;
        }
    };

    // The draw list's programs, its vertex buffer and the samplers of each filter and wrap.
    struct Triangles {
        std::array<TriangleProgram, 2> programs;  // vertex colours alone; textured
        GLuint vertex_array = 0, buffer = 0;      // the items' own vertices
        size_t buffer_bytes = 0;
        GlMeshes meshes;
        std::array<GLuint, 9> samplers{};

        bool build(std::string *log) {
            if (!programs[0].build(kColourFragmentShader, log) ||
                !programs[1].build(kTriangleFragmentShader, log))
                return false;
            glGenVertexArrays(1, &vertex_array);
            glGenBuffers(1, &buffer);
            glBindVertexArray(vertex_array);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            describe_vertices();
            glBindVertexArray(0);
            glGenSamplers(GLsizei(samplers.size()), samplers.data());
            const GLint filters[3][2] = {
                {GL_NEAREST, GL_NEAREST}, {GL_LINEAR, GL_LINEAR}, {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}};
            const GLint wraps[3] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT};
            for (size_t f = 0; f < 3; ++f)
                for (size_t w = 0; w < 3; ++w) {
                    GLuint sampler = samplers[f * 3 + w];
                    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filters[f][0]);
                    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filters[f][1]);
                    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wraps[w]);
                    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wraps[w]);
                }
            return true;
        }

        static void set_blend(Blend blend) {
            if (blend == Blend::off) {
                glDisable(GL_BLEND);
                return;
            }
            glEnable(GL_BLEND);
            if (blend == Blend::alpha)
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            else
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE);
        }

        // depth_of: the image framebuffer is, whose depth buffer is made (once) and cleared
        // before the first item that uses it; null when the framebuffer's depth is cleared
        // already.
        void draw(Gl &gl, GLuint framebuffer, int tw, int th, const DrawList &list, GlImage *depth_of) {
            bool depth_clear = depth_of == nullptr;
            auto use_depth = [&] {
                if (depth_clear) return;
                depth_of->with_depth();
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                depth_clear = true;
            };
            // An image's depth is written only for a later item that tests it.
            size_t last_depth_test = 0;  // one past its place in the order; 0: none
            for (size_t k = 0; k < list.order().size(); ++k) {
                const DrawItem &item = list.items()[list.order()[k]];
                if (item.count != 0 && item.space == Space::world && item.depth_test) last_depth_test = k + 1;
            }
            size_t at = 0;
            std::span<const Vertex> all = list.all_vertices();
            const size_t bytes = all.size_bytes();
            // The items' own vertices, sent each frame; meshes stay on the device between frames.
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            if (bytes > buffer_bytes) {
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), all.data(), GL_STREAM_DRAW);
                buffer_bytes = bytes;
            } else if (bytes > 0) {
                glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), all.data());
            }
            glActiveTexture(GL_TEXTURE0);
            bool first = true;
            for (uint32_t index : list.order()) {
                const DrawItem &item = list.items()[index];
                const bool was_first = std::exchange(first, false);
                const bool tested_later = ++at < last_depth_test;
                if (item.count == 0) continue;
                const bool world_depth = item.space == Space::world && item.depth_test;
                GLuint texture = 0;
                int sw = 0, sh = 0;
                float scale_v = 1;
                if (item.texture.any() && !gl.source(item, &texture, &sw, &sh, &scale_v))
                    continue;  // a texture that failed: its drawable reports it
                std::optional<ImageRect> rect = image_rect(list, item);
                const bool whole_texels = rect && samples_whole_texels(item, *rect, sw, sh);
                // An upright image sampled linearly at another size (a matrix shown at the
                // window's size) is interpolated from the rectangle's corners as a plain
                // textured quad is: the same texels as through its triangles, where a software
                // device takes its fast path.
                const bool plain_linear = rect && !whole_texels && item.texture.filter == Filter::linear &&
                                          scale_v == 1 && item.space == Space::world;
                if ((whole_texels || plain_linear) && (was_first || !world_depth)) {
                    // The whole-number sampling the raster shares, as for images drawn alone;
                    // its depth written as the plane's, for what the list draws after it.
                    if (world_depth && item.depth_write && tested_later) {
                        use_depth();
                        glEnable(GL_DEPTH_TEST);
                        glDepthFunc(GL_ALWAYS);
                        glDepthMask(GL_TRUE);
                    } else {
                        glDisable(GL_DEPTH_TEST);
                    }
                    glDisable(GL_BLEND);
                    gl.draw_into(
                        framebuffer, tw, th, texture, sw, sh, rect->at, float(rect->depth),
                        plain_linear ? samplers[size_t(Filter::linear) * 3 + size_t(item.texture.wrap)] : 0);
                    glDisable(GL_DEPTH_TEST);
                    continue;
                }
                // Making or filling a device copy binds its own framebuffer.
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glViewport(0, 0, tw, th);
                const TriangleProgram &p = programs[item.texture.any() ? 1 : 0];
                glUseProgram(p.id);
                if (item.mesh) {
                    if (!meshes.bind(item.mesh)) continue;  // failed: its drawable reports it
                } else {
                    glBindVertexArray(vertex_array);
                }
                glUniform2f(p.target_size, float(list.width()), float(list.height()));
                if (item.texture.any()) {
                    glUniform1i(p.image, 0);
                    glBindTexture(GL_TEXTURE_2D, texture);
                    if (item.texture.filter == Filter::mipmap) glGenerateMipmap(GL_TEXTURE_2D);
                    glBindSampler(0, samplers[size_t(item.texture.filter) * 3 + size_t(item.texture.wrap)]);
                    glUniform2f(p.uv_scale, 1, scale_v);
                }
                const bool world = item.space == Space::world;
                glUniform1i(p.pixels, world ? 0 : 1);
                const Mat4 clip = list.model_to_clip(item), in_world = list.scene() * item.model;
                glUniformMatrix4fv(p.to_clip, 1, GL_FALSE, clip.m.data());
                glUniformMatrix4fv(p.to_world, 1, GL_FALSE, in_world.m.data());
                glUniform1i(p.lit, item.lighting.on && world ? 1 : 0);
                glUniform3fv(p.light, 1, item.lighting.direction.data());
                glUniform1f(p.ambient, item.lighting.ambient);
                if (world_depth) {
                    use_depth();
                    glEnable(GL_DEPTH_TEST);
                    glDepthFunc(GL_LESS);
                    glDepthMask(item.depth_write ? GL_TRUE : GL_FALSE);
                } else {
                    glDisable(GL_DEPTH_TEST);
                }
                set_blend(item.blend);
                glPolygonMode(GL_FRONT_AND_BACK, item.polygon == Polygon::line ? GL_LINE : GL_FILL);
                glDrawArrays(GL_TRIANGLES, item.mesh ? 0 : GLint(item.first), GLsizei(item.count));
            }
            // Back to what the image programs expect.
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            glBindSampler(0, 0);
            glBindVertexArray(0);
        }
    };

    // The multisampled colour and depth a list with fsaa draws into, at the last target's size,
    // counted against the memory cap as the pixels of any other frame are.
    struct Multisampled {
        GLuint framebuffer = 0, colour = 0, depth = 0;
        int width = 0, height = 0;
        MemoryCharge charge;
        // False, with why, when the cap or the driver refuses them.
        bool size(int w, int h, std::string *why) {
            if (framebuffer != 0 && w == width && h == height) return true;
            width = height = 0;
            // Four samples of colour (4 bytes) and of depth (4 bytes) a pixel.
            if (!charge.resize(size_t(w) * size_t(h) * 4 * 8, why)) return false;
            if (framebuffer == 0) {
                glGenFramebuffers(1, &framebuffer);
                glGenRenderbuffers(1, &colour);
                glGenRenderbuffers(1, &depth);
            }
            forget_errors();  // what was flagged before is not these buffers'
            glBindRenderbuffer(GL_RENDERBUFFER, colour);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, w, h);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT32F, w, h);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            if (storage_refused()) {
                *why = "the device refused them";
            } else if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                *why = "the device cannot draw into them";
            } else {
                width = w, height = h;
                return true;
            }
            std::string ignored;
            charge.resize(0, &ignored);
            return false;
        }
    };

    Program rectangle_, one_to_one_;
    GLuint vertex_array_ = 0;
    Triangles triangles_;
    Multisampled multisampled_;
    std::pair<int, int> refused_multisample_;  // the size last refused
    std::string failure_;
    long pixels_sent_ = 0;
};

}  // namespace

Renderer *gl::start_renderer(std::string *error) {
    struct Made {
        std::unique_ptr<Gl> gl;
        std::string error;
    };
    static Made made = [] {
        Made m;
        if (!gl::start_context(&m.error)) return m;
        gl::make_current();
        auto g = std::make_unique<Gl>(&m.error);
        if (m.error.empty()) m.gl = std::move(g);
        return m;
    }();
    if (!made.gl && error != nullptr) *error = made.error;
    return made.gl.get();
}

}  // namespace kov::render
