// Running a pixel test on each renderer: the parameter values, their names, and a guard
// that puts the raster back, the renderer every other test expects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kovhost/companions/render_names.hpp"

namespace kov::test {

inline constexpr companions::RendererKind kRenderers[] = {companions::RendererKind::raster,
                                                          companions::RendererKind::gl};

inline std::string renderer_name(const ::testing::TestParamInfo<companions::RendererKind> &info) {
    return info.param == companions::RendererKind::gl ? "gl" : "raster";
}

class RendererInUse {
  public:
    // A test on gl fails, never skips, when no OpenGL context can be made.
    explicit RendererInUse(companions::RendererKind kind) {
        std::string why = companions::use_renderer(kind);
        EXPECT_EQ(why, "");
        EXPECT_STREQ(companions::renderer().name(), kind == companions::RendererKind::gl ? "gl" : "raster");
    }
    ~RendererInUse() { companions::use_renderer(companions::RendererKind::raster); }
    RendererInUse(const RendererInUse &) = delete;
    RendererInUse &operator=(const RendererInUse &) = delete;
};

}  // namespace kov::test
