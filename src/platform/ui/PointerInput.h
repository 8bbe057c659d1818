#pragma once

#include <vector>

#include "platform/scene/Ref.h"
#include "platform/ui/Geometry.h"

namespace kavlo {

class Scene;
class SceneObject;
class ScrollRect;

// Pointer input from outside the scene (the window, or a test), in world points (y up; the
// renderer converts from pixels). The target of a point is the topmost graphic under it that
// takes input, in drawing order (canvases by sorting order, then scene order, children over
// parents, later siblings over earlier ones), inside every clipping viewport above it, and not
// under a canvas group that lets input through. A click goes to the nearest button or toggle
// at or above the target; drags to the nearest scroll view; wheel steps to the nearest scroll
// view that moves vertically, else the nearest sideways one; sideways wheel steps to the nearest
// sideways one. Each handler runs inside the scene's fault boundary (Scene::Dispatch); a scroll
// view destroyed in the middle of a drag ends the drag.
class PointerInput {
  public:
    explicit PointerInput(Scene& scene) : scene_(scene) {}

    SceneObject* Raycast(Vector2 point) const;
    // Press and release at one point. Returns whether a control took it.
    bool Click(Vector2 point);
    void BeginDrag(Vector2 point);
    void DragTo(Vector2 point);
    void EndDrag(Vector2 point);
    // A whole drag in `steps` moves.
    void Drag(Vector2 from, Vector2 to, int steps = 5);
    // Wheel steps (positive: up) over a point. Returns whether a scroll view took them.
    bool Wheel(Vector2 point, float steps);
    // Sideways wheel steps (a horizontal wheel, or the wheel with Shift; positive: towards the
    // start) over a point: the nearest scroll view that moves sideways. Returns whether one did.
    bool WheelSideways(Vector2 point, float steps);

    // Canvases in drawing order (lowest first).
    static std::vector<SceneObject*> CanvasRoots(const Scene& scene);

  private:
    Scene& scene_;
    Ref<ScrollRect> dragging_;
    Vector2 dragStart_;
    Vector2 dragLast_;
};

}  // namespace kavlo
