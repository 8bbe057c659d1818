/*
 * Puts together the object tree for showing an ad and hands back the component that drives it. Two
 * local helpers each make a rectangle at a fixed place and give it an image or a text; the build
 * function nests these under one backdrop panel and stores the parts that change later in the
 * overlay's fields. Places are given for the reference canvas width, then pinned so that they hold
 * on wider canvases.
 */
#include "app/scene/AdOverlayBuilder.h"

#include <string>

#include "app/scene/SceneKit.h"
#include "app/ui/AdOverlay.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {

namespace {

constexpr float kWidth = Canvas::kReferenceWidth;

Image& Panel(Scene& scene, const std::string& name, SceneObject* parent, float left, float top,
             float width, float height, Color color, float cornerRadius = 0) {
    auto& object = ui::CreateRectAt(scene, name, parent, left, top, width, height);
    auto& image = object.AddComponent<Image>();
    image.color = color;
    image.cornerRadius = cornerRadius;
    return image;
}

// The text ignores the pointer, so a tap on a button's caption reaches the button's image beneath
// it.
Text& Label(Scene& scene, const std::string& name, SceneObject* parent, float left, float top,
            float width, float height, const std::string& text, float fontSize, Color color,
            Text::Style style) {
    auto& object = ui::CreateRectAt(scene, name, parent, left, top, width, height);
    auto& label = object.AddComponent<Text>();
    label.text = text;
    label.fontSize = fontSize;
    label.color = color;
    label.fontStyle = style;
    label.alignment = TextAnchor::MiddleCenter;
    label.raycastTarget = false;
    return label;
}

}  // namespace

AdOverlay& BuildAdOverlay(Scene& scene) {
    SceneObject& canvas = ui::CreateCanvas(scene, "AdOverlay", AdOverlaySortingOrder);
    auto& overlay = canvas.AddComponent<AdOverlay>();

    // The backdrop covers the whole canvas and takes the pointer: nothing below can be tapped
    // while an ad is on screen.
    auto& panel = ui::CreateStretched(scene, "AdPanel", &canvas);
    panel.AddComponent<Image>().color = Color::FromHex(0x101014, 0.96f);
    overlay.panel = &panel;

    const Color paper = Color::White();
    // The picture keeps its size in the middle of a wider canvas; the countdown and the close
    // control keep to the right edge.
    Image& picture =
        Panel(scene, "AdPicture", &panel, 24, 200, kWidth - 48, 420, Color::FromHex(0x2e5e8c), 18);
    SceneKit::PinX(picture, SceneKit::Pin::Centre, kWidth);
    SceneKit::PinY(picture, SceneKit::Pin::Centre, Canvas::kReferenceHeight);
    picture.raycastTarget = false;
    // Places inside the picture count from its own top-left corner: the kind ends at 150 + 48 =
    // 198, and the note starts at 204, six points below.
    overlay.kindText = &Label(scene, "AdKind", &picture.object(), 0, 150, kWidth - 48, 48,
                              "Advertisement", 28, paper, Text::Style::Bold);
    Label(scene, "AdNote", &picture.object(), 0, 204, kWidth - 48, 32,
          "A message from our sponsors", 16, Color{1, 1, 1, 0.75f}, Text::Style::Normal);

    Color muted = paper;
    muted.a = 0.8f;
    // The countdown and the close control share one spot: both start at 48 and end 16 points from
    // the right edge (-136 + 120 and -116 + 100).
    overlay.countdownText = &Label(scene, "Countdown", &panel, kWidth - 136, 48, 120, 36,
                                   AdOverlay::CountdownText(0), 15, muted, Text::Style::Normal);
    SceneKit::PinX(*overlay.countdownText, SceneKit::Pin::Right, kWidth);

    Image& close =
        Panel(scene, "CloseButton", &panel, kWidth - 116, 48, 100, 36, Color{1, 1, 1, 0.18f}, 18);
    SceneKit::PinX(close, SceneKit::Pin::Right, kWidth);
    auto& button = close.object().AddComponent<Button>();
    button.onClick.AddListener(&overlay, &AdOverlay::Close);
    Label(scene, "CloseLabel", &close.object(), 0, 0, 100, 36, "Close", 15, paper,
          Text::Style::Bold);
    overlay.closeButton = &button;
    close.object().SetActive(false);

    // Only the panel is switched off; the canvas object carrying the overlay component stays
    // active.
    panel.SetActive(false);
    return overlay;
}

}  // namespace kavlo
