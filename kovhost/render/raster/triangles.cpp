// Clipping, setting up and filling the draw list's triangles on the CPU, in double precision so
// that it stays the reference.
#include "kovhost/render/raster/triangles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "kovhost/api/console.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/image_rect.hpp"
#include "kovhost/render/raster/raster.hpp"
#include "kovhost/render/textures.hpp"

namespace kov::render::raster {

namespace {

// A corner in clip space with what is interpolated across the triangle.
struct Corner {
    double x, y, z, w;
    std::array<double, 7> a;  // s, t, q, r, g, b, alpha
};

// A corner on the target: pixels, depth 0..1, 1/w and the attributes divided by w.
struct Screen {
    double x, y, depth, inv_w;
    std::array<double, 7> a_w;
};

Corner lerp(const Corner &p, const Corner &q, double t) {
    Corner out;
    out.x = p.x + (q.x - p.x) * t, out.y = p.y + (q.y - p.y) * t;
    out.z = p.z + (q.z - p.z) * t, out.w = p.w + (q.w - p.w) * t;
    for (size_t i = 0; i < out.a.size(); ++i) out.a[i] = p.a[i] + (q.a[i] - p.a[i]) * t;
    return out;
}

// Cuts polygon (n corners) to the side where distance() >= 0: at most one corner more.
template <class Distance>
int clip(const Corner *in, int n, Corner *out, Distance distance) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const Corner &p = in[i], &q = in[(i + 1) % n];
        const double dp = distance(p), dq = distance(q);
        if (dp >= 0) out[m++] = p;
        if ((dp >= 0) != (dq >= 0)) out[m++] = lerp(p, q, dp / (dp - dq));
    }
    return m;
}

struct Image {
    zel::PixelView pixels;
    Filter filter = Filter::nearest;
    Wrap wrap = Wrap::clamp;
};

int wrapped(int i, int n, Wrap wrap) {
    switch (wrap) {
        case Wrap::clamp:
            return std::clamp(i, 0, n - 1);
        case Wrap::repeat:
            return ((i % n) + n) % n;
        case Wrap::mirror: {
            const int period = ((i % (2 * n)) + 2 * n) % (2 * n);
            return period < n ? period : 2 * n - 1 - period;
        }
    }
    return 0;
}

// The texel whose square holds u (0..1 across the image). The nudge keeps a sample that lies
// exactly on a texel's edge in the texel it starts, as whole-number scaling picks it, whatever
// rounding the interpolation left.
int texel(double u, int n, Wrap wrap) {
    return wrapped(int(std::floor(u * n + 1e-9)), n, wrap);
}

std::array<double, 4> fetch(const zel::PixelView &p, int x, int y) {
    const uint8_t *t = p.at(x, y);
    return {t[0] / 255.0, t[1] / 255.0, t[2] / 255.0, t[3] / 255.0};
}

std::array<double, 4> sample(const Image &image, double u, double v) {
    const zel::PixelView &p = image.pixels;
    if (image.filter == Filter::nearest)
        return fetch(p, texel(u, p.width, image.wrap), texel(v, p.height, image.wrap));
    // Linear (and mipmap, of which the raster has only the first level): the four texels
    // around the sample, weighted by nearness.
    const double x = u * p.width - 0.5, y = v * p.height - 0.5;
    const double fx = std::floor(x), fy = std::floor(y);
    const double tx = x - fx, ty = y - fy;
    const int x0 = wrapped(int(fx), p.width, image.wrap), x1 = wrapped(int(fx) + 1, p.width, image.wrap);
    const int y0 = wrapped(int(fy), p.height, image.wrap), y1 = wrapped(int(fy) + 1, p.height, image.wrap);
    const auto a = fetch(p, x0, y0), b = fetch(p, x1, y0), c = fetch(p, x0, y1), d = fetch(p, x1, y1);
    std::array<double, 4> out{};
    for (size_t i = 0; i < 4; ++i)
        out[i] = (a[i] * (1 - tx) + b[i] * tx) * (1 - ty) + (c[i] * (1 - tx) + d[i] * tx) * ty;
    return out;
}

uint8_t to_byte(double c) {
    return uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

// What one item draws with, worked out once for all its triangles.
struct Pass {
    zel::PixelView target;
    float *depth;
    const DrawItem *item;
    Image image;
    bool textured = false;
    // Texture bytes go to the target unchanged: white corners, no light, no blending.
    bool copies_texels = false;

    void shade(int x, int y, double depth_here, const std::array<double, 7> &a) const {
        float &d = depth[size_t(y) * size_t(target.width) + size_t(x)];
        const bool tested = item->depth_test && item->space == Space::world;
        if (tested && !(float(depth_here) < d)) return;
        uint8_t *out = target.at(x, y);
        if (copies_texels) {
            const zel::PixelView &p = image.pixels;
            std::memcpy(
                out, p.at(texel(a[0] / a[2], p.width, image.wrap), texel(a[1] / a[2], p.height, image.wrap)),
                4);
        } else {
            std::array<double, 4> c{a[3], a[4], a[5], a[6]};
            if (textured) {
                const std::array<double, 4> t = sample(image, a[0] / a[2], a[1] / a[2]);
                for (size_t i = 0; i < 4; ++i) c[i] *= t[i];
            }
            const double alpha = std::clamp(c[3], 0.0, 1.0);
            for (size_t i = 0; i < 3; ++i) {
                const double dst = out[i] / 255.0;
                double v = c[i];
                if (item->blend == Blend::alpha) v = c[i] * alpha + dst * (1 - alpha);
                if (item->blend == Blend::add) v = c[i] * alpha + dst;
                out[i] = to_byte(v);
            }
            const double dst_a = out[3] / 255.0;
            out[3] = to_byte(item->blend == Blend::off     ? c[3]
                             : item->blend == Blend::alpha ? alpha + dst_a * (1 - alpha)
                                                           : alpha + dst_a);
        }
        if (tested && item->depth_write) d = float(depth_here);
    }

    void attributes_at(const Screen *v, const double *l, double *depth_here, std::array<double, 7> *a) const {
        const double inv_w = l[0] * v[0].inv_w + l[1] * v[1].inv_w + l[2] * v[2].inv_w;
        *depth_here = l[0] * v[0].depth + l[1] * v[1].depth + l[2] * v[2].depth;
        for (size_t i = 0; i < a->size(); ++i)
            (*a)[i] = (l[0] * v[0].a_w[i] + l[1] * v[1].a_w[i] + l[2] * v[2].a_w[i]) / inv_w;
    }

    void fill(Screen v0, Screen v1, Screen v2) const {
        auto edge = [](const Screen &a, const Screen &b, double px, double py) {
            return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        };
        double area = edge(v0, v1, v2.x, v2.y);
        if (area == 0 || !std::isfinite(area)) return;
        if (area < 0) std::swap(v1, v2), area = -area;
        const Screen v[3] = {v0, v1, v2};
        // An edge through a pixel centre counts for the triangle it bounds on the top or left.
        auto top_left = [](const Screen &a, const Screen &b) {
            const double dx = b.x - a.x, dy = b.y - a.y;
            return (dy == 0 && dx > 0) || dy < 0;
        };
        const bool owns[3] = {top_left(v[1], v[2]), top_left(v[2], v[0]), top_left(v[0], v[1])};
        const double left = std::min({v0.x, v1.x, v2.x}), right = std::max({v0.x, v1.x, v2.x});
        const double top = std::min({v0.y, v1.y, v2.y}), bottom = std::max({v0.y, v1.y, v2.y});
        const int x0 = int(std::clamp(std::floor(left), 0.0, double(target.width)));
        const int x1 = int(std::clamp(std::ceil(right), 0.0, double(target.width)));
        const int y0 = int(std::clamp(std::floor(top), 0.0, double(target.height)));
        const int y1 = int(std::clamp(std::ceil(bottom), 0.0, double(target.height)));
        for (int y = y0; y < y1; ++y) {
            const double py = y + 0.5;
            for (int x = x0; x < x1; ++x) {
                const double px = x + 0.5;
                const double e[3] = {edge(v[1], v[2], px, py), edge(v[2], v[0], px, py),
                                     edge(v[0], v[1], px, py)};
                bool inside = true;
                for (int i = 0; i < 3; ++i) inside = inside && (e[i] > 0 || (e[i] == 0 && owns[i]));
                if (!inside) continue;
                const double l[3] = {e[0] / area, e[1] / area, e[2] / area};
                double depth_here;
                std::array<double, 7> a;
                attributes_at(v, l, &depth_here, &a);
                if (depth_here < 0 || depth_here > 1) continue;
                shade(x, y, depth_here, a);
            }
        }
    }

    // A one-pixel line: a pixel at each centre along the longer axis, the one across it that the
    // line passes through; a line exactly between two pixels takes the one before it (left or
    // above), as GL's diamond-exit rule does on the devices we draw with. Positions are first
    // snapped to GL's grid of 1/256 pixel, so a line a rounding error past a pixel's edge is
    // taken as on it, as GL takes it.
    void line(const Screen &p, const Screen &q) const {
        const double dx = q.x - p.x, dy = q.y - p.y;
        const bool along_x = std::fabs(dx) >= std::fabs(dy);
        const double from = along_x ? std::min(p.x, q.x) : std::min(p.y, q.y);
        const double to = along_x ? std::max(p.x, q.x) : std::max(p.y, q.y);
        const double length = along_x ? dx : dy;
        if (length == 0) return;
        const int limit = along_x ? target.width : target.height;
        for (int i = std::max(0, int(std::ceil(from - 0.5))); i < limit && i + 0.5 < to; ++i) {
            const double t = (i + 0.5 - (along_x ? p.x : p.y)) / length;
            const double other = along_x ? p.y + dy * t : p.x + dx * t;
            const int j = int(std::ceil(std::round(other * 256) / 256)) - 1;
            const int x = along_x ? i : j, y = along_x ? j : i;
            if (x < 0 || y < 0 || x >= target.width || y >= target.height) continue;
            const double l[3] = {1 - t, t, 0};
            const Screen v[3] = {p, q, q};
            double depth_here;
            std::array<double, 7> a;
            attributes_at(v, l, &depth_here, &a);
            if (depth_here < 0 || depth_here > 1) continue;
            shade(x, y, depth_here, a);
        }
    }
};

std::array<double, 3> normal_in_world(const Mat4 &m, const std::array<float, 3> &n) {
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r) out[size_t(r)] = m.at(r, 0) * n[0] + m.at(r, 1) * n[1] + m.at(r, 2) * n[2];
    const double len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    if (len > 0)
        for (double &c : out) c /= len;
    return out;
}

}  // namespace

float *TriangleRaster::depth() {
    if (!depth_ready_) {
        std::fill(depth_.begin(), depth_.end(), 1.0f);
        if (pending_)
            for (int y = pending_->top; y < pending_->top + pending_->height; ++y)
                std::fill_n(depth_.begin() + long(y) * width_ + pending_->left, pending_->width,
                            pending_depth_);
        pending_.reset();
        depth_ready_ = true;
    }
    return depth_.data();
}

namespace {
// The pixels an item samples, or empty when it has none to show.
zel::PixelView source_of(const DrawItem &item) {
    const TextureRef &t = item.texture;
    if (!t.pixels.empty()) return t.pixels;
    zel::Surface *s = t.surface != nullptr ? t.surface : texture_surface(t.id);
    if (s == nullptr) return {};
    zel::PixelView p = s->view();
    if (t.surface != nullptr && t.rows > 0) p.height = std::min(p.height, t.rows);
    return p;
}
// The same source's size, read without handing its pixels out for writing, which would make a
// surface forget that it is one colour (and the frame the copy it can skip).
std::pair<int, int> source_size(const DrawItem &item) {
    const TextureRef &t = item.texture;
    if (!t.pixels.empty()) return {t.pixels.width, t.pixels.height};
    const zel::Surface *s = t.surface != nullptr ? t.surface : texture_surface(t.id);
    if (s == nullptr) return {0, 0};
    return {s->width(), t.surface != nullptr && t.rows > 0 ? std::min(s->height(), t.rows) : s->height()};
}
}  // namespace

void TriangleRaster::draw(zel::Surface &surface, const DrawList &list) {
    if (list.empty()) return;
    width_ = surface.width(), height_ = surface.height();
    depth_.resize(size_t(width_) * size_t(height_));
    depth_ready_ = false;
    pending_.reset();
    const double width = width_, height = height_;
    // Target pixels per list pixel: 2 when the caller draws the list supersampled.
    const int scale = std::max(1, width_ / std::max(1, list.width()));
    bool first = true;
    for (uint32_t index : list.order()) {
        const DrawItem &item = list.items()[index];
        const bool was_first = std::exchange(first, false);
        const bool world_depth = item.space == Space::world && item.depth_test;
        std::optional<ImageRect> rect = image_rect(list, item, scale);
        if (rect) {
            const auto [sw, sh] = source_size(item);
            if (!samples_whole_texels(item, *rect, sw * scale, sh * scale)) rect.reset();
        }
        if (rect) {
            // An upright image on whole pixels: the whole-number scaling every renderer shares.
            // Drawn first it passes the depth test everywhere; after others, the depth
            // buffer decides pixel by pixel below.
            if (was_first || !world_depth) {
                // An image of one colour over the whole target leaves that colour everywhere.
                zel::Surface *s =
                    item.texture.surface != nullptr ? item.texture.surface : texture_surface(item.texture.id);
                const Placement &r = rect->at;
                const bool everywhere =
                    r.left <= 0 && r.top <= 0 && r.left + r.width >= width_ && r.top + r.height >= height_;
                if (s != nullptr && item.texture.pixels.empty() && everywhere && s->one_colour()) {
                    const zel::Rgba c = *s->one_colour();
                    if (surface.one_colour() != c) {
                        raster::fill(surface.view(), c);
                        surface.filled_with(c);
                    }
                } else {
                    zel::PixelView from = source_of(item);
                    if (from.empty()) continue;
                    raster::blit_rect(surface.view(), from, r);
                }
                if (world_depth && item.depth_write) {
                    if (was_first) {
                        const int x0 = std::max(0, r.left), y0 = std::max(0, r.top);
                        const int x1 = std::min(width_, r.left + r.width),
                                  y1 = std::min(height_, r.top + r.height);
                        if (x0 < x1 && y0 < y1) pending_ = Placement{x0, y0, x1 - x0, y1 - y0};
                        pending_depth_ = float(rect->depth);
                    } else {
                        depth();  // made now, before a later item reads it
                    }
                }
                continue;
            }
        }
        zel::PixelView target = surface.view();
        Pass pass{target, depth(), &item, {}, false, false};
        if (item.texture.any()) {
            zel::PixelView p = source_of(item);
            if (p.empty()) continue;  // a texture that failed: its drawable reports it
            if (item.texture.filter == Filter::mipmap && !told_mipmap_) {
                // Said, never passed off silently as what GL draws.
                console_as("raster",
                           "mipmap filtering is drawn as linear from the full-size image only (GL makes the "
                           "smaller levels)");
                told_mipmap_ = true;
            }
            pass.image = {p, item.texture.filter, item.texture.wrap};
            pass.textured = true;
        }
        std::span<const Vertex> vertices = list.vertices(item);
        bool white = !item.lighting.on && item.blend == Blend::off && item.texture.filter == Filter::nearest;
        for (const Vertex &v : vertices) white = white && v.colour == std::array<float, 4>{1, 1, 1, 1};
        pass.copies_texels = pass.textured && white;
        const Mat4 to_clip = list.model_to_clip(item);
        const Mat4 to_world = list.scene() * item.model;
        const std::array<float, 3> light = item.lighting.direction;
        const double light_len = std::sqrt(double(light[0]) * light[0] + double(light[1]) * light[1] +
                                           double(light[2]) * light[2]);
        for (size_t t = 0; t + 3 <= vertices.size(); t += 3) {
            Corner in[3];
            for (size_t k = 0; k < 3; ++k) {
                const Vertex &v = vertices[t + k];
                Corner &c = in[k];
                if (item.space == Space::pixels) {
                    // Straight onto the target: pixels to clip space, w 1.
                    c.x = v.position[0] / width * 2 - 1, c.y = 1 - v.position[1] / height * 2, c.z = 0,
                    c.w = 1;
                } else {
                    float w = 1;
                    const std::array<float, 3> p = transform_point(to_clip, v.position, &w);
                    c.x = p[0], c.y = p[1], c.z = p[2], c.w = w;
                }
                c.a = {v.uv[0], v.uv[1], v.uv[2], v.colour[0], v.colour[1], v.colour[2], v.colour[3]};
                if (item.lighting.on && item.space == Space::world) {
                    const std::array<double, 3> n = normal_in_world(to_world, v.normal);
                    double lambert = 0;
                    if (light_len > 0)
                        lambert =
                            std::max(0.0, (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / light_len);
                    const double k_light = std::min(1.0, double(item.lighting.ambient) + lambert);
                    for (size_t i = 3; i < 6; ++i) c.a[i] *= k_light;
                }
            }
            // Cut at the near and far planes, so a triangle reaching behind the eye still
            // draws the part in front of it.
            Corner near_cut[4], both_cut[5];
            int n = clip(in, 3, near_cut, [](const Corner &c) { return c.z + c.w; });
            n = clip(near_cut, n, both_cut, [](const Corner &c) { return c.w - c.z; });
            if (n < 3) continue;
            Screen s[5];
            for (int i = 0; i < n; ++i) {
                const Corner &c = both_cut[i];
                Screen &o = s[i];
                o.inv_w = 1 / c.w;
                o.x = (c.x * o.inv_w + 1) * 0.5 * width;
                o.y = (1 - c.y * o.inv_w) * 0.5 * height;
                o.depth = c.z * o.inv_w * 0.5 + 0.5;
                for (size_t k = 0; k < c.a.size(); ++k) o.a_w[k] = c.a[k] * o.inv_w;
            }
            if (item.polygon == Polygon::line) {
                for (int i = 0; i < n; ++i) pass.line(s[i], s[(i + 1) % n]);
            } else {
                for (int i = 1; i + 1 < n; ++i) pass.fill(s[0], s[i], s[i + 1]);
            }
        }
    }
}

}  // namespace kov::render::raster
