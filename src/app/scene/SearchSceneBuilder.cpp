/*
 * Builds the search panel of a browsing screen in code and wires its parts into the StorySearch it
 * returns. Parts are placed at the reference canvas size first, then pinned against the size their
 * parent has there, so they follow the parent when it grows. Parents come before what they hold:
 * the panel, then the field row, the message and the results. The panel is switched off last, once
 * it is complete.
 */
#include "app/scene/SearchSceneBuilder.h"

#include "app/scene/Palette.h"
#include "app/scene/SceneKit.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/StorySearch.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

namespace kavlo {

namespace {

using Pin = SceneKit::Pin;

constexpr float kWidth = Canvas::kReferenceWidth;
constexpr float kHeight = Canvas::kReferenceHeight;
constexpr float kMargin = 16;
constexpr float kFieldHeight = 44;
constexpr float kCloseWidth = 84;
// Tops are counted from the panel's own top: 12 + 44 + 8 puts the message at 64, and 64 + 40 + 4
// puts the results at 108.
constexpr float kMessageTop = 12 + kFieldHeight + 8;
constexpr float kMessageHeight = 40;
constexpr float kResultsTop = kMessageTop + kMessageHeight + 4;

}  // namespace

StorySearch& BuildStorySearch(Scene& scene, SceneObject& screen, float top,
                              SceneObject& tileTemplate, Vector2 cellSize) {
    // The component sits beside the panel, not inside it, so hiding the panel leaves it active.
    auto& search =
        SceneKit::Rect(scene, "Search", &screen, {0, 0, 0, 0}).AddComponent<StorySearch>();
    search.layer = &screen;

    const float height = kHeight - top;
    // Pinned against the full kWidth and kHeight, as its parent is the screen; `height` is already
    // shorter by `top`.
    Image& panel =
        SceneKit::PinY(SceneKit::PinX(SceneKit::Panel(scene, "SearchPanel", &screen,
                                                      {0, top, kWidth, height}, Palette::Paper()),
                                      Pin::Stretch, kWidth),
                       Pin::Stretch, kHeight);
    SceneObject& root = panel.object();
    search.panel = &root;

    const float rowWidth = kWidth - 2 * kMargin;
    SceneObject& row = SceneKit::PinX(
        SceneKit::Rect(scene, "FieldRow", &root, {kMargin, 12, rowWidth, kFieldHeight}),
        Pin::Stretch, kWidth);
    // Pins inside the row take rowWidth, not kWidth: the field grows with the row while Close
    // keeps to the right edge, so the 8 points between them stay.
    InputField& field =
        SceneKit::PinX(SceneKit::TextField(scene, "SearchField", &row,
                                           {0, 0, rowWidth - kCloseWidth - 8, kFieldHeight},
                                           "Title, author or genre"),
                       Pin::Stretch, rowWidth);
    field.characterLimit = 100;
    search.field = &field;
    Button& close =
        SceneKit::PinX(SceneKit::TextButton(scene, "CloseButton", &row,
                                            {rowWidth - kCloseWidth, 0, kCloseWidth, kFieldHeight},
                                            "Close", false),
                       Pin::Right, rowWidth);
    close.onClick.AddListener(&search, &StorySearch::Close);

    Text& message = SceneKit::PinX(
        SceneKit::Label(scene, "Message", &root, {kMargin, kMessageTop, rowWidth, kMessageHeight},
                        "", Palette::Caption, Palette::Muted()),
        Pin::Stretch, kWidth);
    message.maxLines = 2;
    message.ellipsis = true;
    search.message = &message;

    // The parent here is the panel, so the vertical pin takes the panel's height, not kHeight.
    SceneObject& view = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Rect(scene, "Results", &root, {0, kResultsTop, kWidth, height - kResultsTop}),
            Pin::Stretch, kWidth),
        Pin::Stretch, height);
    search.scroll = &SceneKit::Scroll(view, false);
    // The content starts 0 high; the fitter below sets its height from what the grid prefers, so
    // the scroll range follows the results.
    SceneObject& cells = SceneKit::ScrollContent(scene, "Grid", view, false, 0);
    auto& grid = cells.AddComponent<GridLayoutGroup>();
    grid.padding = {kMargin, kMargin, 4, 32};
    grid.cellSize = cellSize;
    grid.spacing = {17, 12};
    grid.constraint = GridLayoutGroup::Constraint::Flexible;
    cells.AddComponent<ContentSizeFitter>().verticalFit = ContentSizeFitter::FitMode::PreferredSize;

    auto& results = view.AddComponent<StoryListViewer>();
    results.parentContent = &cells;
    results.storyItem = &tileTemplate;
    results.buildOnlyWhatShows = true;
    search.results = &results;

    root.SetActive(false);
    return search;
}

}  // namespace kavlo
