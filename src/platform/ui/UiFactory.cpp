/*
 * Builds UI objects by creating them in the scene, adding a RectTransform and then placing it
 * through that component's own methods. The placed variants build on CreateRect, which guarantees
 * the component they dereference.
 */
#include "platform/ui/UiFactory.h"

#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace kavlo::ui {

SceneObject& CreateCanvas(Scene& scene, const std::string& name, int sortingOrder) {
    auto& object = scene.CreateObject(name);
    object.AddComponent<RectTransform>();
    auto& canvas = object.AddComponent<Canvas>();
    canvas.sortingOrder = sortingOrder;
    canvas.Fit();
    return object;
}

SceneObject& CreateRect(Scene& scene, const std::string& name, SceneObject* parent) {
    auto& object = scene.CreateObject(name, parent);
    object.AddComponent<RectTransform>();
    return object;
}

SceneObject& CreateRectAt(Scene& scene, const std::string& name, SceneObject* parent, float left,
                          float top, float width, float height) {
    auto& object = CreateRect(scene, name, parent);
    object.GetComponent<RectTransform>()->PlaceFromTopLeft(left, top, width, height);
    return object;
}

// Under a parent without a RectTransform the result is an empty rectangle, as anchors 0 to 1 then
// span nothing.
SceneObject& CreateStretched(Scene& scene, const std::string& name, SceneObject* parent) {
    auto& object = CreateRect(scene, name, parent);
    object.GetComponent<RectTransform>()->Stretch();
    return object;
}

// The object must have a RectTransform: the pointer is dereferenced unchecked.
RectTransform& RectOf(SceneObject& object) { return *object.GetComponent<RectTransform>(); }

// Taken from the world rectangle, so the pivot does not matter: a rectangle at (10, 20) of size
// 100 x 40 gives (60, 40).
Vector2 CenterOf(SceneObject& object) {
    const Rect r = RectOf(object).WorldRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
}

}  // namespace kavlo::ui
