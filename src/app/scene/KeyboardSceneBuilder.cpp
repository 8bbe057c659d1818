/*
 * Lays out the key help and the focus ring as hidden objects and wires both to one
 * KeyboardNavigator. The help's rows come from a single table, which also sets the height of its
 * card. The navigator sits on the ring's canvas, while the help has a canvas of its own with a
 * lower sorting order, so the ring draws above the help too.
 */
#include "app/scene/KeyboardSceneBuilder.h"

#include <iterator>

#include "app/scene/Palette.h"
#include "app/scene/SceneKit.h"
#include "app/ui/AdOverlay.h"
#include "app/ui/KeyboardNavigator.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

constexpr float kWidth = Canvas::kReferenceWidth;
constexpr float kHeight = Canvas::kReferenceHeight;

struct KeyLine {
    const char* keys;
    const char* does;
};

// One row per entry, in this order. The symbols are UTF-8 bytes in hex escapes; a hex digit right
// after an escape would be read as part of it, so keep a space or punctuation there.
const KeyLine kKeys[] = {
    {"Tab, Shift+Tab", "Move the focus between controls and stories"},
    {"Enter", "Open or press what has the focus"},
    {"\xE2\x86\x91 \xE2\x86\x93, Page Up/Down", "Scroll the screen; turn pages while reading"},
    {"Home, End", "To the top or the end of the screen"},
    {"\xE2\x86\x90 \xE2\x86\x92", "Scroll the list that has the focus sideways"},
    {"Shift+wheel", "Scroll a list sideways"},
    {"Ctrl +, Ctrl \xE2\x88\x92, Ctrl+wheel", "Zoom the pages; Ctrl+0 fits their width"},
    {"/, Ctrl+F", "Search the stories; while reading, the episode's text"},
    {"Ctrl+D", "Bookmark the page being read, or take its bookmark away"},
    {"Escape", "Close the top-most window, or go back"},
    {"F1, ?", "Show or hide this help"},
};

SceneObject& BuildHelp(Scene& scene, KeyboardNavigator& navigator) {
    SceneObject& help = ui::CreateCanvas(scene, "KeyHelp", KeyHelpSortingOrder);
    SceneKit::StretchedPanel(scene, "Scrim", &help, Palette::Scrim());
    const float lineHeight = 44;
    // 76 above and 72 below the rows: 11 rows give 76 + 484 + 72 = 632, so the card starts at (844
    // - 632) / 2 = 106. Up to 15 rows (808) stay within the reference height.
    const float cardHeight = 76 + lineHeight * static_cast<float>(std::size(kKeys)) + 72;
    SceneObject& card =
        SceneKit::PinY(SceneKit::PinX(SceneKit::Panel(
                                          scene, "Card", &help,
                                          {20, (kHeight - cardHeight) / 2, kWidth - 40, cardHeight},
                                          Palette::Surface(), 18),
                                      SceneKit::Pin::Centre, kWidth),
                       SceneKit::Pin::Centre, kHeight)
            .object();
    SceneKit::Label(scene, "Title", &card, {24, 24, 300, 28}, "Keys", 20, Palette::Ink(),
                    Text::Style::Bold);
    float top = 68;
    for (const KeyLine& line : kKeys) {
        Text& keys = SceneKit::Label(scene, "Keys", &card, {24, top, 118, lineHeight}, line.keys,
                                     Palette::Caption, Palette::Ink(), Text::Style::Bold);
        keys.maxLines = 2;
        // The 172 is the left offset of 148 plus a right margin of 24, which leaves 178 of the
        // card's 350 points.
        Text& does =
            SceneKit::Label(scene, "Does", &card, {148, top, kWidth - 40 - 172, lineHeight},
                            line.does, Palette::Caption, Palette::Muted());
        does.maxLines = 2;
        top += lineHeight;
    }
    // With 11 rows the last one ends at 552 and the button starts at 568. A toggle serves as Close
    // because the button shows only while the help does.
    SceneKit::TextButton(scene, "CloseButton", &card, {24, cardHeight - 64, kWidth - 88, 44},
                         "Close", false)
        .onClick.AddListener(&navigator, &KeyboardNavigator::ToggleHelp);
    help.SetActive(false);
    return help;
}

// A 3-point Accent frame around the focused control; the navigator rounds it like the control.
RectTransform& BuildRing(Scene& scene, SceneObject& canvas) {
    SceneObject& ring = SceneKit::Rect(scene, "Ring", &canvas, {0, 0, 10, 10});
    auto& frame = ring.AddComponent<Image>();
    frame.color = Palette::Accent();
    frame.outlineWidth = 3;
    // Clicks pass through the frame to the control it surrounds.
    frame.raycastTarget = false;
    ring.SetActive(false);
    return ui::RectOf(ring);
}

}  // namespace

// The navigator has to exist before the help, whose Close button binds to it. Its canvas stays
// active; only the ring on it starts hidden.
KeyboardNavigator& BuildKeyboard(Scene& scene, AdOverlay& adOverlay) {
    SceneObject& canvas = ui::CreateCanvas(scene, "FocusRing", FocusRingSortingOrder);
    auto& navigator = canvas.AddComponent<KeyboardNavigator>();
    navigator.adOverlay = &adOverlay;
    navigator.focusRing = &BuildRing(scene, canvas);
    navigator.helpOverlay = &BuildHelp(scene, navigator);
    return navigator;
}

}  // namespace kavlo
