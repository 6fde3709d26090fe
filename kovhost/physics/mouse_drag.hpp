// Dragging a body with the mouse: a press on a moving body ties the point pressed to the
// pointer with a point joint, which follows the pointer at the depth it was pressed at while
// the button is held and goes with the release. It takes the mouse after the scene's mouse
// manipulator, so it drags only while the world's handle is off.
#pragma once

#include <memory>

#include "kovhost/companions/mouse.hpp"

class btPoint2PointConstraint;

namespace kov::physics {

class PhysWorld;
class RigidBody;

class MouseDrag : public companions::MouseTaker {
  public:
    explicit MouseDrag(PhysWorld &world);
    ~MouseDrag() override;

    int mouse_rank() const override { return 2; }
    bool hears(const companions::Window &window) const override;
    bool take_mouse(companions::Window &window, const companions::MouseEvent &event) override;

    // The joint goes before body leaves the Bullet world (or is made again).
    void let_go_of(const RigidBody &body);
    RigidBody *held() const { return held_; }

  private:
    bool press(const companions::MouseEvent &event);
    void follow(const companions::MouseEvent &event);
    void let_go();

    PhysWorld &world_;
    RigidBody *held_ = nullptr;
    std::unique_ptr<btPoint2PointConstraint> joint_;  // in the Bullet world while held_
    double depth_ = 0;                                // from the ray's start, when pressed
    int activation_ = 0;                              // the body's, given back on release
};

}  // namespace kov::physics
