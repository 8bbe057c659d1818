#pragma once

#include <string>

#include "platform/ui/Geometry.h"

namespace kavlo {

class Scene;
class SceneObject;
class RectTransform;

// Small helpers for building UI trees in code, as a scene file would.
namespace ui {

// A root object with a Canvas (and its RectTransform) of the reference size.
SceneObject& CreateCanvas(Scene& scene, const std::string& name, int sortingOrder = 0);
// An object with a RectTransform under `parent`.
SceneObject& CreateRect(Scene& scene, const std::string& name, SceneObject* parent);
// Same, placed with its top-left corner at (left, top) of the parent, size w x h.
SceneObject& CreateRectAt(Scene& scene, const std::string& name, SceneObject* parent, float left,
                          float top, float width, float height);
// Same, stretched over its parent.
SceneObject& CreateStretched(Scene& scene, const std::string& name, SceneObject* parent);
RectTransform& RectOf(SceneObject& object);
// The centre of an object's rectangle in world points (for pointer input in tests).
Vector2 CenterOf(SceneObject& object);

}  // namespace ui
}  // namespace kavlo
