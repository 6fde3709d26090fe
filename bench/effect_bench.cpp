// One zel.gl.effect pass over a 1280 x 720 texture into its own 1280 x 720 output, sent as a
// patch sends it ("zel_gl_texture NAME" on its first inlet), against a bare GL program drawing
// the same full-screen triangle with the same shader in a context of its own; both waited for
// to the end of their drawing.
#include <string>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/texture.hpp"
#include "kovhost/render/gl/floors/bare_effect.hpp"

namespace {

using kov::companions::RendererKind;
using kov::companions::use_renderer;

constexpr int kWidth = 1280, kHeight = 720;

const char *kInvert = R"(#version 330 core
uniform sampler2D tex0;
in vec2 uv;
out vec4 colour;
void main() {
    vec4 c = texture(tex0, uv);
    colour = vec4(1.0 - c.rgb, c.a);
}
)";

void EffectPassAgainstBareProgram(benchmark::State &state) {
    kov::bench::start_host();
    if (std::string why = use_renderer(RendererKind::gl); !why.empty()) {
        state.SkipWithError(("no OpenGL: " + why).c_str());
        return;
    }
    kov::render::gl::floors::BareEffect bare(kWidth, kHeight, kInvert);
    if (!bare.error().empty()) {
        state.SkipWithError(bare.error().c_str());
        use_renderer(RendererKind::raster);
        return;
    }
    {
        kov::zel::Texture input(gensym("bench_effect_input"), kWidth, kHeight);
        kov::zel::PixelView px = input.view();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t *p = px.at(x, y);
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
            }
        atom code[2];
        atom_setsym(&code[0], gensym("@code"));
        atom_setsym(&code[1], gensym(kInvert));
        void *effect = kov::make_box("zel.gl.effect", code);
        atom name;
        atom_setsym(&name, input.name());
        symbol *texture = gensym("zel_gl_texture");
        auto run_case = [&] {
            typedmess(effect, texture, 1, &name);
            kov::render::gl::floors::finish_current_context();
        };
        auto run_floor = [&] { bare.pass(); };
        // Warm-up, not measured: the input's first upload and the programs' first draws.
        for (int i = 0; i < 4; ++i) {
            run_case();
            run_floor();
        }
        kov::bench::against_floor(state, kov::bench::smoke() ? 1 : 10, run_case, run_floor);
        object_free(effect);
        kov::bench::idle();
    }
    use_renderer(RendererKind::raster);
}
BENCHMARK(EffectPassAgainstBareProgram)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

}  // namespace
