// The drawing layer's names as the companions (and their tests) use them: the geometry of where
// things land, the scene node's view and the renderer in use.
#pragma once

#include "kovhost/render/geometry.hpp"
#include "kovhost/render/renderer.hpp"
#include "kovhost/render/view.hpp"

namespace kov::companions {

using render::as_rect;
using render::AsyncReader;
using render::from_axis_angle;
using render::from_euler_xyz;
using render::full_quad;
using render::gl_renderer;
using render::Homography;
using render::image_covers;
using render::kCameraDistance;
using render::letterbox;
using render::multiply;
using render::normalized;
using render::place_image;
using render::Placement;
using render::Point;
using render::Quad;
using render::Quat;
using render::raster_renderer;
using render::rect_quad;
using render::Renderer;
using render::renderer;
using render::RendererKind;
using render::scene_transform;
using render::through;
using render::to_axis_angle;
using render::to_euler_xyz;
using render::use_renderer;
using render::View;

}  // namespace kov::companions
