// zel.gl.shape: a generated mesh (sphere, torus, cube...) placed in a drawing context, coloured,
// textured, lit and blended as its attributes say (`new s zel.gl.shape CONTEXT @shape sphere`).
// It adds its triangles to each frame's draw list.
#pragma once

#include <span>
#include <vector>

#include "kovhost/companions/box.hpp"
#include "kovhost/companions/drawables.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/render/draw_list.hpp"
#include "kovhost/render/meshes.hpp"
#include "kovhost/scene/mesh.hpp"

namespace kov::scene {

class Shape : public companions::DrawnObject {
  public:
    explicit Shape(symbol *drawto);
    ~Shape() override;

    void add_to(render::DrawList &list) override;

    // The triangles it draws, three corners each, in model space.
    std::span<const render::Vertex> triangles();
    // The item it adds, without its triangles.
    render::DrawItem item() const;

  protected:
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;

  private:
    // Makes the mesh again when its kind, dim or colour has changed since it was last made.
    void remake();

    // What every frame reads, first.
    bool enable_ = true;
    bool mesh_stale_ = true;
    symbol *texture_ = nullptr;      // the texture attribute's name, looked up each frame
    bool failure_reported_ = false;  // the mesh's failure, said once until it is made again
    render::MeshId triangles_;       // the mesh the frames draw, kept on the device between them
    Mesh mesh_;                      // kept to reuse its storage
};

class ShapeBox : public companions::CompanionBox {
  public:
    explicit ShapeBox(std::span<atom> args);
};

}  // namespace kov::scene
