// The scene node: a named drawing context inside a window's. While capturing it draws into
// its own registered texture instead of straight into the window.
#pragma once

#include <memory>
#include <vector>

#include "kovhost/companions/drawables.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/texture.hpp"

namespace kov::companions {

// The erase colour a fresh world reports is this grey, opaque; the renderer and the node start
// at it, so that the colour a patch is told is the colour its frames show.
inline constexpr double kFreshEraseGrey = 0.2;

class NodeRef;

class Node : public zel::LibraryObject {
  public:
    // drawto: the window's drawing context; may be _zel_sym_nothing.
    explicit Node(symbol *drawto);
    ~Node() override;

    // Draws one frame of everything that draws into the node's name, seen through camera: into
    // the capture texture while capturing (cleared to erase_color first), else straight into
    // window.
    void render_frame(Window *window, const render::Camera &camera = {});
    // How what is drawn into the node is shown: its turn ("quat", "rotate" as degrees about an
    // axis and "rotatexyz" as degrees about x, then y, then z, kept in step: setting one sets
    // the others), "position" and "scale". The mouse manipulator turns and moves it.
    View view() const;
    // The capture texture, or null while not capturing.
    zel::Texture *capture_texture() { return texture_.get(); }
    // The camera its last frame was seen through (the renderer's; the default before any), so
    // that a window point can be turned back into the scene it shows.
    const render::Camera &camera() const { return camera_; }

    // Test hook: a final pass whose output is the texture named; null or empty removes it.
    // It stands above a final pass an effect is (final_pass.hpp).
    void set_final_pass(symbol *texture_name);
    // The texture name getfinalpassoutname answers: the test hook's, else the output of the
    // effect that is the node's final pass now, else _zel_sym_nothing.
    symbol *final_pass_output() const;

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;

  private:
    void getfinalpassoutname(zel::Call &call);
    // What every frame reads from the attributes, worked out again only once they change.
    struct FrameValues {
        uint64_t version = ~uint64_t(0);
        symbol *name = nullptr;
        zel::Rgba erase;
        bool fsaa = false;     // its capture drawn multisampled
        bool capture = false;  // capture on
    };
    const FrameValues &frame_values() const;
    void size_texture(Window *window);
    // Makes or drops the capture texture: it is there while capture is on or a final pass
    // wants the frame.
    void keep_texture(bool wanted);
    // After one of the three forms of the turn was set, the other two say the same turn.
    void keep_turns_in_step(symbol *changed);
    Window *window() const;

    // What a frame reads, first and together; the view (worked out with the frame values)
    // apart, since only a drawable that shows something reads it.
    mutable FrameValues frame_values_;
    std::unique_ptr<zel::Texture> texture_;
    symbol *final_pass_;
    DrawingLookup drawing_;     // what draws into the node
    std::string failure_said_;  // the renderer's last failure, said once
    mutable View view_;
    render::Camera camera_;
    friend class NodeRef;
    std::vector<NodeRef *> refs_;  // turned null as the node goes
};

// A node kept by someone else (a renderer's scene node): null once the node is freed, so it
// never dangles and nobody has to look the node up each frame to know.
class NodeRef {
  public:
    NodeRef() = default;
    ~NodeRef() { set(nullptr); }
    NodeRef(const NodeRef &) = delete;
    NodeRef &operator=(const NodeRef &) = delete;
    void set(Node *node);
    Node *get() const { return node_; }

  private:
    friend class Node;
    Node *node_ = nullptr;
};
// The node behind a handle; null for anything else.
Node *node_of(void *handle);

}  // namespace kov::companions
