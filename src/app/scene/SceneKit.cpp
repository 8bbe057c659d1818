/*
 * Creates the basic pieces that screen builders combine: rectangles, panels, labels, buttons,
 * scroll views and text fields. A box is given from its parent's top left corner, and the pin
 * functions can then convert its anchors so that it adapts when the parent's size changes. Larger
 * pieces are assembled from the smaller ones, and nothing is remembered between calls.
 */
#include "app/scene/SceneKit.h"

#include "app/scene/Palette.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {

SceneObject& SceneKit::Rect(Scene& scene, const std::string& name, SceneObject* parent, Box box) {
    return ui::CreateRectAt(scene, name, parent, box.left, box.top, box.width, box.height);
}

namespace {

// Re-anchors one axis of a rectangle whose anchors on it are one point at `from` (0 or 1:
// where it was placed from) in a parent `parentSize` long, keeping where it lies at that size.
// `towards` is the anchor the rectangle keeps its distance to; Stretch spans both.
void PinAxis(RectTransform& rt, int axis, SceneKit::Pin pin, float from, float parentSize) {
    using Pin = SceneKit::Pin;
    // Works on copies and writes them back at the end, so the other axis keeps its values. `on`
    // returns a reference to x or y, which lets one switch serve both axes.
    Vector2 anchorMin = rt.anchorMin, anchorMax = rt.anchorMax, pivot = rt.pivot;
    Vector2 position = rt.anchoredPosition, size = rt.sizeDelta;
    const auto on = [axis](Vector2& v) -> float& { return axis == 0 ? v.x : v.y; };
    switch (pin) {
        // The rectangle already hangs from the edge it was placed from, so there is nothing to
        // convert.
        case Pin::Left:
            return;
        case Pin::Right:
        case Pin::Centre: {
            const float to = pin == Pin::Centre ? 0.5f : 1 - from;
            // Moving the anchor by some distance moves the position by the opposite amount. With
            // `from` 0 and a parent of 360, a position of 300 becomes -60 when pinned right and
            // 120 when centred.
            on(position) += (from - to) * parentSize;
            on(anchorMin) = on(anchorMax) = to;
            break;
        }
        // The position is worked out first because it needs the old size and pivot. With `from` 0,
        // pivot 0 and a parent of 360, a box at 12 that is 336 wide gets position 12 and size -24.
        // In a parent of 500 it then runs from 12 to 488, with 12 left on both sides.
        case Pin::Stretch:
            // The low edge from the parent's low edge, then the anchors on both edges.
            on(position) = from * parentSize + on(position) - on(size) * on(pivot);
            on(anchorMin) = 0;
            on(anchorMax) = 1;
            on(pivot) = 0;
            // Between spread anchors the size is the difference from the parent's length, so a box
            // with insets gets a negative one.
            on(size) -= parentSize;
            break;
    }
    rt.anchorMin = anchorMin;
    rt.anchorMax = anchorMax;
    rt.pivot = pivot;
    rt.anchoredPosition = position;
    rt.sizeDelta = size;
}

}  // namespace

// Pin an axis once, straight after placing the object: the 0 says that its anchor is still on the
// left edge, and a second pin would start from the wrong anchor. `parentWidth` is the width the
// box was laid out for. The object must have a RectTransform.
void SceneKit::PinObjectX(SceneObject& object, Pin pin, float parentWidth) {
    PinAxis(*object.GetComponent<RectTransform>(), 0, pin, 0, parentWidth);
}

// The same for the vertical axis, where y points up, so an anchor on the top edge is 1.
void SceneKit::PinObjectY(SceneObject& object, Pin pin, float parentHeight) {
    PinAxis(*object.GetComponent<RectTransform>(), 1, pin, 1, parentHeight);
}

SceneObject& SceneKit::Stretched(Scene& scene, const std::string& name, SceneObject* parent) {
    return ui::CreateStretched(scene, name, parent);
}

Image& SceneKit::Panel(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                       Color color, float radius) {
    auto& image = Rect(scene, name, parent, box).AddComponent<Image>();
    image.color = color;
    image.cornerRadius = radius;
    return image;
}

Image& SceneKit::StretchedPanel(Scene& scene, const std::string& name, SceneObject* parent,
                                Color color, float radius) {
    auto& image = Stretched(scene, name, parent).AddComponent<Image>();
    image.color = color;
    image.cornerRadius = radius;
    return image;
}

namespace {

// Labels are not raycast targets, so a tap on a button's text, which covers the whole button,
// reaches the background behind it.
Text& Style(Text& label, const std::string& text, float size, Color color, Text::Style style,
            TextAnchor alignment) {
    label.text = text;
    label.fontSize = size;
    label.color = color;
    label.fontStyle = style;
    label.alignment = alignment;
    label.raycastTarget = false;
    return label;
}

}  // namespace

Text& SceneKit::Label(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                      const std::string& text, float size, Color color, Text::Style style,
                      TextAnchor alignment) {
    return Style(Rect(scene, name, parent, box).AddComponent<Text>(), text, size, color, style,
                 alignment);
}

Text& SceneKit::StretchedLabel(Scene& scene, const std::string& name, SceneObject* parent,
                               const std::string& text, float size, Color color, Text::Style style,
                               TextAnchor alignment) {
    return Style(Stretched(scene, name, parent).AddComponent<Text>(), text, size, color, style,
                 alignment);
}

Button& SceneKit::TextButton(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                             const std::string& label, bool primary) {
    // Half the height as the radius gives round ends; a 40 by 40 button becomes a circle.
    Image& background = Panel(scene, name, parent, box,
                              primary ? Palette::Accent() : Palette::Line(), box.height / 2);
    SceneObject& object = background.object();
    StretchedLabel(scene, "Label", &object, label, Palette::ButtonText,
                   primary ? Palette::OnAccent() : Palette::Ink(), Text::Style::Bold,
                   TextAnchor::MiddleCenter);
    return object.AddComponent<Button>();
}

ScrollRect& SceneKit::Scroll(SceneObject& object, bool horizontal) {
    // A view without an Image gets a transparent one, so that drags starting in the gaps between
    // its children have something to hit. An Image already there keeps its colour.
    if (!object.GetComponent<Image>()) object.AddComponent<Image>().color = Color::Clear();
    object.AddComponent<RectMask2D>();
    auto& scroll = object.AddComponent<ScrollRect>();
    scroll.horizontal = horizontal;
    scroll.vertical = !horizontal;
    return scroll;
}

SceneObject& SceneKit::ScrollContent(Scene& scene, const char* name, SceneObject& view,
                                     bool horizontal, float height) {
    SceneObject& content = ui::CreateRect(scene, name, &view);
    auto& rt = ui::RectOf(content);
    // Vertical content spans the view's width along its top edge. Horizontal content is anchored
    // to the top left corner and starts with width 0, so its width has to be set later. The top
    // left pivot makes growth go right and down.
    rt.anchorMin = {0, 1};
    rt.anchorMax = {horizontal ? 0.0f : 1.0f, 1};
    rt.pivot = {0, 1};
    rt.sizeDelta = {0, height};
    rt.anchoredPosition = {0, 0};
    // Scroll must have been called on `view` before, since the component is used without a check.
    auto& scroll = *view.GetComponent<ScrollRect>();
    scroll.content = &rt;
    return content;
}

InputField& SceneKit::TextField(Scene& scene, const std::string& name, SceneObject* parent, Box box,
                                const std::string& placeholder) {
    Image& frame = Panel(scene, name, parent, box, Palette::Line(), 8);
    SceneObject& object = frame.object();
    auto& field = object.AddComponent<InputField>();
    // Leaves 12 on each side, which the pins below keep when the field is stretched.
    const float textWidth = box.width - 24;
    // Starts hidden and with no width, 20 high and centred: in a field 40 high it runs from 10 to
    // 30. It ignores raycasts so that taps reach the frame.
    Image& selected =
        Panel(scene, "Selection", &object, {12, box.height / 2 - 10, 0, 20}, Palette::Accent(), 2);
    selected.color.a = 0.3f;
    selected.raycastTarget = false;
    selected.object().SetActive(false);
    field.selection = &ui::RectOf(selected.object());
    field.textComponent =
        &PinX(Label(scene, "Text", &object, {12, 0, textWidth, box.height}, "", Palette::Body,
                    Palette::Ink(), Text::Style::Bold, TextAnchor::MiddleLeft),
              Pin::Stretch, box.width);
    field.placeholder =
        &PinX(Label(scene, "Placeholder", &object, {12, 0, textWidth, box.height}, placeholder,
                    Palette::Body, Palette::Muted(), Text::Style::Normal, TextAnchor::MiddleLeft),
              Pin::Stretch, box.width)
             .object();
    // Has the selection's height and offset, so the two line up, and starts hidden as well.
    Image& caret = Panel(scene, "Caret", &object, {12, box.height / 2 - 10, 2, 20}, Palette::Ink());
    caret.raycastTarget = false;
    caret.object().SetActive(false);
    field.caretMark = &ui::RectOf(caret.object());
    return field;
}

// A layout group that controls its children's height, such as the contents list's column, goes by
// this value.
void SceneKit::PreferHeight(SceneObject& object, float height) {
    object.AddComponent<LayoutElement>().preferredHeight = height;
}

}  // namespace kavlo
