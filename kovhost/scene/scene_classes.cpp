// The scene's box classes, registered from one table as the companions are.
#include <memory>
#include <span>
#include <string_view>

#include "kovhost/api/object.hpp"
#include "kovhost/scene/patch_texture.hpp"
#include "kovhost/scene/shape.hpp"

namespace kov::scene {
namespace {

using MakeBox = std::unique_ptr<NativeObject> (*)(std::span<atom> args);

struct SceneClass {
    const char *box_class;
    MakeBox make;
};

template <class T>
std::unique_ptr<NativeObject> made(std::span<atom> args) {
    return std::make_unique<T>(args);
}

constexpr SceneClass kClasses[] = {
    {"zel.gl.shape", made<ShapeBox>},
    {"zel.gl.texture", made<TextureBox>},
};

[[maybe_unused]] const bool registered = [] {
    for (const SceneClass &c : kClasses) register_native_box_class(c.box_class, c.make);
    return true;
}();

}  // namespace
}  // namespace kov::scene
