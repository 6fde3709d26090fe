// The drawings the pixel tests make, each as the one-item draw list a companion would build:
// a clear, an image (a surface's top rows, or a matrix's pixels) on a quad in target pixels, a
// rectangle of one colour.
#pragma once

#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/image_rect.hpp"

namespace kov::test {

inline void clear(zel::Surface &target, zel::Rgba c) {
    render::DrawList list;
    list.begin(target.width(), target.height(), c);
    companions::renderer().draw(target, list);
}

inline void draw_image(zel::Surface &target, render::TextureRef texture, const render::Quad &where) {
    render::DrawList list;
    list.begin(target.width(), target.height(), std::nullopt);
    render::DrawItem item;
    item.texture = texture;
    render::add_image_quad(list, item, where);
    companions::renderer().draw(target, list);
}

inline void draw_image(zel::Surface &target, zel::Surface &source, int rows, const render::Quad &where) {
    render::TextureRef t;
    t.surface = &source;
    t.rows = rows;
    draw_image(target, t, where);
}

inline void fill_rect(zel::Surface &target, render::Placement r, zel::Rgba c) {
    render::DrawList list;
    list.begin(target.width(), target.height(), std::nullopt);
    render::DrawItem item;
    item.space = render::Space::pixels;
    item.depth_test = false;
    const std::array<float, 4> colour{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    const float left = float(r.left), top = float(r.top), right = float(r.left + r.width),
                bottom = float(r.top + r.height);
    std::span<render::Vertex> v = list.add(item, 6);
    const std::array<float, 3> at[6] = {{left, top, 0}, {right, top, 0},    {right, bottom, 0},
                                        {left, top, 0}, {right, bottom, 0}, {left, bottom, 0}};
    for (size_t i = 0; i < 6; ++i) v[i].position = at[i], v[i].colour = colour;
    companions::renderer().draw(target, list);
}

}  // namespace kov::test
