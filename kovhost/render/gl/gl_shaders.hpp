// The OpenGL renderer's shader sources: the image programs (an upright image on whole pixels,
// sampled as the raster samples it, scaled or at its own size) and the draw list's triangle
// programs.
#pragma once

namespace kov::render::gl {

// One rectangle covering the placement, in target pixels.
inline constexpr const char *kVertexShader = R"(#version 330 core
uniform ivec4 place;  // left, top, width, height in target pixels
uniform ivec2 target_size;
uniform float depth;  // 0..1, for an image the draw list places in depth
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    vec2 pixel = vec2(place.xy) + corner * vec2(place.zw);
    gl_Position = vec4(pixel / vec2(target_size) * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";

// The rectangle on whole pixels: ((2p + 1) * source) / (2 * size) in whole numbers, as the
// raster samples. A device without
// vector integer division (llvmpipe) would divide pixel by pixel; a float quotient is off by at
// most one, and one step each way makes it exact.
inline constexpr const char *kRectangleShader = R"(#version 330 core
uniform sampler2D source;
uniform ivec4 place;
uniform ivec2 source_size;
out vec4 colour;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - place.xy;
    ivec2 n = (2 * p + 1) * source_size, d = 2 * place.zw;
    ivec2 texel = ivec2(vec2(n) / vec2(d));
    texel += ivec2(lessThanEqual((texel + 1) * d, n));
    texel -= ivec2(greaterThan(texel * d, n));
    colour = texelFetch(source, texel, 0);
}
)";

// The same rectangle at the image's own size, the frame's usual case (a matrix the size of the
// window): each pixel its own texel, sampled at its centre through the texture unit (nearest).
// The coordinates are interpolated, as a plain textured quad's are, which lets a software
// device take its fast path for such a copy; the texel is the one the lines above give.
inline constexpr const char *kOneToOneVertexShader = R"(#version 330 core
uniform ivec4 place;
uniform ivec2 target_size;
uniform float depth;
out vec2 uv;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    vec2 pixel = vec2(place.xy) + corner * vec2(place.zw);
    gl_Position = vec4(pixel / vec2(target_size) * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";
inline constexpr const char *kOneToOneShader = R"(#version 330 core
uniform sampler2D source;
in vec2 uv;
out vec4 colour;
void main() {
    colour = texture(source, uv);
}
)";

// The draw list's triangles. Rows are kept with row 0 at the framebuffer's y 0, so clip space
// is turned upside down at the end.
inline constexpr const char *kTriangleVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 uv;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec3 normal;
uniform mat4 to_clip;
uniform mat4 to_world;
uniform int pixels;  // 1: position is in target pixels
uniform vec2 target_size;
uniform int lit;
uniform vec3 light;
uniform float ambient;
out vec3 v_uv;
out vec4 v_colour;
void main() {
    vec4 p = pixels == 1 ? vec4(position.x / target_size.x * 2.0 - 1.0, 1.0 - position.y / target_size.y * 2.0, 0.0, 1.0)
                         : to_clip * vec4(position, 1.0);
    gl_Position = vec4(p.x, -p.y, p.z, p.w);
    v_uv = uv;
    vec4 c = colour;
    if (lit == 1) {
        vec3 n = normalize(mat3(to_world) * normal);
        float l = length(light) > 0.0 ? max(0.0, dot(n, normalize(light))) : 0.0;
        c.rgb *= min(1.0, ambient + l);
    }
    v_colour = c;
}
)";

// Textured triangles: the vertex colour times the image's.
inline constexpr const char *kTriangleFragmentShader = R"(#version 330 core
uniform sampler2D image;
uniform vec2 uv_scale;  // the part of the texture the image is (a surface's top rows)
in vec3 v_uv;
in vec4 v_colour;
out vec4 colour;
void main() {
    colour = v_colour * texture(image, v_uv.xy / v_uv.z * uv_scale);
}
)";

// Untextured triangles, a program of their own: with no texture coordinates to interpolate,
// each pixel costs about a fifth less (1,000 lit spheres on llvmpipe).
inline constexpr const char *kColourFragmentShader = R"(#version 330 core
in vec4 v_colour;
out vec4 colour;
void main() {
    colour = v_colour;
}
)";

}  // namespace kov::render::gl
