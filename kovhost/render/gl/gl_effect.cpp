// Effects on OpenGL. The patch's shader is compiled as written, after a short prelude put
// behind its #version line: there texture() is made to take uv with its origin at the bottom
// left, since the device keeps every image's top row first. A #line directive after the
// prelude keeps the log's line numbers the patch's own.
#include "kovhost/render/gl/gl_effect.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovhost/render/gl/gl_context.hpp"
#include "kovhost/render/gl/gl_images.hpp"

namespace kov::render::gl {

namespace {

// A triangle past the target's corners, so one primitive covers every pixel; uv is 0..1 over
// the target with row 0 (the top, as kept) at uv.y = 1.
constexpr const char *kEffectVertexShader = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    uv = vec2(p.x + 1.0, 1.0 - p.y) * 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

constexpr const char *kPrelude =
    "vec4 kov_upright(sampler2D s, vec2 p) { return texture(s, vec2(p.x, 1.0 - p.y)); }\n"
    "#define texture(s, p) kov_upright(s, p)\n";

// The patch's source with the prelude behind its #version line (one is supplied when it has
// none), numbered as the patch wrote it.
std::string with_prelude(std::string_view source) {
    size_t start = source.find_first_not_of(" \t\r\n");
    std::string head = "#version 330 core\n";
    std::string_view rest = source;
    int first_line = 1;
    if (start != std::string_view::npos && source.substr(start).starts_with("#version")) {
        const size_t end = source.find('\n', start);
        head = std::string(source.substr(0, end == std::string_view::npos ? source.size() : end)) + "\n";
        rest = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
        first_line = 2 + int(std::count(source.begin(), source.begin() + long(start), '\n'));
    }
    return head + kPrelude + "#line " + std::to_string(first_line) + "\n" + std::string(rest);
}

std::string info_log(GLuint object, bool program) {
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
            : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 1)), '\0');
    program ? glGetProgramInfoLog(object, GLsizei(log.size()), nullptr, log.data())
            : glGetShaderInfoLog(object, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::string_view(log.c_str()).size());
    while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
    return log;
}

GLuint compile(GLenum kind, const std::string &text, std::string *log) {
    GLuint shader = glCreateShader(kind);
    const char *p = text.c_str();
    glShaderSource(shader, 1, &p, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        *log = info_log(shader, false);
        if (log->empty()) *log = "the shader did not compile";
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

struct Uniform {
    GLint location = -1;
    GLenum type = 0;
};

class GlEffect : public EffectProgram {
  public:
    GlEffect(GLuint program, GLuint vertex_array) : program_(program), vertex_array_(vertex_array) {
        GLint count = 0, longest = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
        std::string name(size_t(std::max(longest, 1)), '\0');
        for (GLint i = 0; i < count; ++i) {
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, GLuint(i), GLsizei(name.size()), &length, &size, &type, name.data());
            std::string n(name.data(), size_t(length));
            if (n.ends_with("[0]")) n.resize(n.size() - 3);
            uniforms_[n] = {glGetUniformLocation(program, n.c_str()), type};
        }
        glUseProgram(program);
        for (int i = 0; i < int(kEffectInputs); ++i) {
            const std::string sampler = "tex" + std::to_string(i);
            if (const Uniform *u = find(sampler)) glUniform1i(u->location, i);
        }
    }
    ~GlEffect() override {
        gl::make_current();
        glDeleteProgram(program_);
        glDeleteVertexArrays(1, &vertex_array_);
    }

    void run(zel::Surface &target, const EffectInputs &inputs) {
        GlImage &to = on_device(target);
        for (size_t i = 0; i < kEffectInputs; ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, input_texture(inputs.images[i], target, to));
            glBindSampler(GLuint(i), sampler());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, to.framebuffer());
        glViewport(0, 0, target.width(), target.height());
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(program_);
        if (const Uniform *u = find("time")) set(*u, {inputs.time_seconds});
        if (const Uniform *u = find("resolution")) set(*u, {double(target.width()), double(target.height())});
        for (const EffectUniform &given : inputs.uniforms)
            if (const Uniform *u = find(given.name)) set(*u, given.values);
        glBindVertexArray(vertex_array_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        for (size_t i = 0; i < kEffectInputs; ++i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindSampler(GLuint(i), 0);
        }
        glActiveTexture(GL_TEXTURE0);
        target.drawn_on_device();
    }

  private:
    const Uniform *find(const std::string &name) const {
        auto it = uniforms_.find(name);
        return it == uniforms_.end() || it->second.location < 0 ? nullptr : &it->second;
    }

    // The patch's numbers as the program declares the uniform; missing ones are 0.
    static void set(const Uniform &u, const std::vector<double> &v) {
        float f[16] = {};
        GLint n[4] = {};
        for (size_t i = 0; i < std::min<size_t>(v.size(), 16); ++i) f[i] = float(v[i]);
        for (size_t i = 0; i < std::min<size_t>(v.size(), 4); ++i) n[i] = GLint(v[i]);
        switch (u.type) {
            case GL_FLOAT:
                glUniform1fv(u.location, 1, f);
                break;
            case GL_FLOAT_VEC2:
                glUniform2fv(u.location, 1, f);
                break;
            case GL_FLOAT_VEC3:
                glUniform3fv(u.location, 1, f);
                break;
            case GL_FLOAT_VEC4:
                glUniform4fv(u.location, 1, f);
                break;
            case GL_INT:
            case GL_BOOL:
                glUniform1iv(u.location, 1, n);
                break;
            case GL_INT_VEC2:
            case GL_BOOL_VEC2:
                glUniform2iv(u.location, 1, n);
                break;
            case GL_INT_VEC3:
            case GL_BOOL_VEC3:
                glUniform3iv(u.location, 1, n);
                break;
            case GL_INT_VEC4:
            case GL_BOOL_VEC4:
                glUniform4iv(u.location, 1, n);
                break;
            case GL_FLOAT_MAT2:
                glUniformMatrix2fv(u.location, 1, GL_FALSE, f);
                break;
            case GL_FLOAT_MAT3:
                glUniformMatrix3fv(u.location, 1, GL_FALSE, f);
                break;
            case GL_FLOAT_MAT4:
                glUniformMatrix4fv(u.location, 1, GL_FALSE, f);
                break;
            default:
                break;  // samplers are the inputs'; other kinds a patch cannot set
        }
    }

    // The texture an input samples: none is transparent black; the target itself (a patch
    // feeding an effect its own output) is read from a copy made first, since a pass may not
    // sample what it draws into.
    GLuint input_texture(zel::Surface *image, zel::Surface &target, GlImage &to) {
        if (image == nullptr) return nothing();
        if (image != &target) return on_device(*image).texture();
        if (!feedback_ || feedback_w_ != target.width() || feedback_h_ != target.height()) {
            feedback_ = std::make_unique<GlImage>(target.width(), target.height());
            feedback_w_ = target.width(), feedback_h_ = target.height();
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, to.framebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, feedback_->framebuffer());
        glBlitFramebuffer(0, 0, feedback_w_, feedback_h_, 0, 0, feedback_w_, feedback_h_, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        return feedback_->texture();
    }

    static GLuint nothing() {
        static GLuint texture = [] {
            GLuint t = 0;
            const unsigned char clear[4] = {0, 0, 0, 0};
            glGenTextures(1, &t);
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear);
            return t;
        }();
        return texture;
    }

    // Linear between texels, clamped at the edges: a scaled input is smooth, one of the
    // target's size is read texel for texel.
    static GLuint sampler() {
        static GLuint s = [] {
            GLuint made = 0;
            glGenSamplers(1, &made);
            glSamplerParameteri(made, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glSamplerParameteri(made, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameteri(made, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(made, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            return made;
        }();
        return s;
    }

    GLuint program_, vertex_array_;
    std::unordered_map<std::string, Uniform> uniforms_;
    std::unique_ptr<GlImage> feedback_;
    int feedback_w_ = 0, feedback_h_ = 0;
};

}  // namespace

std::unique_ptr<EffectProgram> make_effect(const std::string &source, std::string *log) {
    gl::make_current();
    std::string vertex_log;
    GLuint vs = compile(GL_VERTEX_SHADER, kEffectVertexShader, &vertex_log);
    if (vs == 0) {
        *log = "the effect's vertex shader did not compile: " + vertex_log;
        return nullptr;
    }
    GLuint fs = compile(GL_FRAGMENT_SHADER, with_prelude(source), log);
    if (fs == 0) {
        glDeleteShader(vs);
        return nullptr;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindFragDataLocation(program, 0, "colour");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        *log = info_log(program, true);
        if (log->empty()) *log = "the program did not link";
        glDeleteProgram(program);
        return nullptr;
    }
    GLuint vertex_array = 0;
    glGenVertexArrays(1, &vertex_array);
    return std::make_unique<GlEffect>(program, vertex_array);
}

bool run_effect(EffectProgram &program, zel::Surface &target, const EffectInputs &inputs) {
    auto *effect = dynamic_cast<GlEffect *>(&program);
    if (effect == nullptr) return false;
    gl::make_current();
    target.before_drawing_into();
    effect->run(target, inputs);
    return true;
}

}  // namespace kov::render::gl
