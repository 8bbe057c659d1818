#pragma once

#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

namespace kavlo {

class Button;
class Image;
class InputField;
class ScrollRect;
class Scene;
class SceneObject;

// Small builders of the app's scene: placed rectangles with a picture, a text or a button in
// the app's look. Positions are from the parent's top-left corner, in points.
class SceneKit {
  public:
    struct Box {
        float left = 0;
        float top = 0;
        float width = 0;
        float height = 0;
    };

    static SceneObject& Rect(Scene& scene, const std::string& name, SceneObject* parent, Box box);
    // What a rectangle placed for the phone-shaped canvas keeps as its parent grows wider (or
    // taller): its distance to the parent's left (top) edge as placed, to the right (bottom)
    // edge, to the centre, or to both edges (growing with the parent).
    enum class Pin { Left, Right, Centre, Stretch, Top = Left, Bottom = Right };
    // Re-anchors `object`, placed from its parent's top-left in a parent `parentWidth` wide, so
    // that it keeps `pin` when the parent's width changes; at `parentWidth` it stays where it is.
    template <typename T>
    static T& PinX(T& placed, Pin pin, float parentWidth) {
        PinObjectX(placed.object(), pin, parentWidth);
        return placed;
    }
    static SceneObject& PinX(SceneObject& object, Pin pin, float parentWidth) {
        PinObjectX(object, pin, parentWidth);
        return object;
    }
    // The same up and down, for a parent `parentHeight` high as placed.
    template <typename T>
    static T& PinY(T& placed, Pin pin, float parentHeight) {
        PinObjectY(placed.object(), pin, parentHeight);
        return placed;
    }
    static SceneObject& PinY(SceneObject& object, Pin pin, float parentHeight) {
        PinObjectY(object, pin, parentHeight);
        return object;
    }
    static SceneObject& Stretched(Scene& scene, const std::string& name, SceneObject* parent);
    // A rectangle filled with one colour (rounded by `radius`).
    static Image& Panel(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                        Color color, float radius = 0);
    static Image& StretchedPanel(Scene& scene, const std::string& name, SceneObject* parent,
                                 Color color, float radius = 0);
    static Text& Label(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                       const std::string& text, float size, Color color,
                       Text::Style style = Text::Style::Normal,
                       TextAnchor alignment = TextAnchor::UpperLeft);
    // A text that fills its parent.
    static Text& StretchedLabel(Scene& scene, const std::string& name, SceneObject* parent,
                                const std::string& text, float size, Color color,
                                Text::Style style = Text::Style::Normal,
                                TextAnchor alignment = TextAnchor::UpperLeft);
    // A rounded button with a centred label; `primary` fills it with the accent colour.
    static Button& TextButton(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                              const std::string& label, bool primary);
    // Makes `object` a scroll view along one axis that clips what it holds. Pointer input reaches
    // a scroll view through a graphic: without one of its own it gets a clear one over the whole
    // view, so a drag or a wheel step between the tiles still moves it.
    static ScrollRect& Scroll(SceneObject& object, bool horizontal);
    // A content rectangle of the scroll view `view`, hanging from the top of it and as wide as it
    // (vertical scrolling) or from its top-left corner (horizontal scrolling).
    static SceneObject& ScrollContent(Scene& scene, const char* name, SceneObject& view,
                                      bool horizontal, float height);
    // A one-line text field in a rounded box: the text in Ink, `placeholder` in Muted while it is
    // empty, the selection under the text and the caret over it (both hidden until it edits).
    // The text keeps to the box's left and its right end grows with the box (Pin::Stretch).
    static InputField& TextField(Scene& scene, const std::string& name, SceneObject* parent,
                                 Box box, const std::string& placeholder);
    // An object that only fixes the preferred height a layout group gives it.
    static void PreferHeight(SceneObject& object, float height);

  private:
    static void PinObjectX(SceneObject& object, Pin pin, float parentWidth);
    static void PinObjectY(SceneObject& object, Pin pin, float parentHeight);
};

}  // namespace kavlo
