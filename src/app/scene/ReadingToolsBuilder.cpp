/*
 * Builds two closed layers over the reading pages, a contents list and a search bar, and connects
 * their components to the parts they drive. Both layers come from one helper, which stretches them
 * to the root, caps their width and deactivates them. Boxes are computed for the reference canvas
 * and then pinned, so a pin must be given the parent size its box was computed with. The caller
 * gets the components, the search buttons and the bar's background back in one struct.
 */
#include "app/scene/ReadingToolsBuilder.h"

#include "app/scene/Palette.h"
#include "app/scene/SceneKit.h"
#include "app/ui/EpisodeContents.h"
#include "app/ui/EpisodeSearch.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CentredColumn.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

using Pin = SceneKit::Pin;

constexpr float kWidth = Canvas::kReferenceWidth;
constexpr float kMargin = 12;
constexpr float kRowHeight = 44;
constexpr float kSearchHeight = 56;

// A layer over the pages, in their column: as wide as the phone's canvas, as wide as the column
// on a wider one.
SceneObject& Layer(Scene& scene, const char* name, SceneObject& root, float top, float height,
                   float columnWidth, Pin pinY, float rootHeight) {
    // At the reference width the box fills the root, so stretching it leaves no side insets.
    // `pinY` decides whether the height follows the root, as for the contents panel, or the layer
    // hangs from the top, as for the search bar.
    SceneObject& layer =
        SceneKit::PinY(SceneKit::PinX(SceneKit::Rect(scene, name, &root, {0, top, kWidth, height}),
                                      Pin::Stretch, kWidth),
                       pinY, rootHeight);
    layer.AddComponent<CentredColumn>().maxWidth = columnWidth;
    layer.SetActive(false);
    return layer;
}

EpisodeContents& ContentsPanel(Scene& scene, SceneObject& root, float top, float height,
                               float columnWidth, float rootHeight) {
    SceneObject& layer =
        Layer(scene, "ContentsPanel", root, top, height, columnWidth, Pin::Stretch, rootHeight);
    auto& contents = layer.AddComponent<EpisodeContents>();
    contents.panel = &layer;
    contents.rowColor = Palette::Surface();
    contents.currentRowColor = Palette::Line();
    // Stretching on both axes keeps the card's insets, 12 at the sides and 8 above and below, when
    // the layer changes size.
    Image& card = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Panel(scene, "Card", &layer, {kMargin, 8, kWidth - 2 * kMargin, height - 16},
                            Palette::Surface(), 16),
            Pin::Stretch, kWidth),
        Pin::Stretch, height);
    SceneKit::Label(scene, "Title", &card.object(), {16, 10, 200, 24}, "Contents",
                    Palette::SectionTitle, Palette::Ink(), Text::Style::Bold);
    // The title strip takes the card's top 44. With `height` 600 the card is 584 high and the list
    // 540, so the list ends exactly at the card's bottom edge.
    const float cardWidth = kWidth - 2 * kMargin, listHeight = height - 16 - 44;
    SceneObject& view = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Rect(scene, "Scroll", &card.object(), {0, 44, cardWidth, listHeight}),
            Pin::Stretch, cardWidth),
        Pin::Stretch, height - 16);
    // This adds the ScrollRect that ScrollContent looks up on the view, so it must run first.
    SceneKit::Scroll(view, false);
    SceneObject& list = SceneKit::ScrollContent(scene, "Content", view, false, 0);
    // The column takes each row's height from its preferred height, and the fitter then sizes the
    // list to its rows, spacing and padding. That is why the content can start with a height of 0.
    auto& column = list.AddComponent<VerticalLayoutGroup>();
    column.spacing = 2;
    column.padding = {8, 8, 0, 12};
    column.childControlWidth = true;
    column.childForceExpandWidth = true;
    column.childControlHeight = true;
    list.AddComponent<ContentSizeFitter>().verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    contents.list = &list;

    // The row template under an inactive holder; its clones go to the list.
    SceneObject& templates =
        SceneKit::Rect(scene, "Templates", &card.object(), {0, 0, cardWidth, kRowHeight});
    // The holder hangs on the card and not in the list, so the column does not lay the template
    // out as a row.
    templates.SetActive(false);
    // The column's side paddings of 8 take 16 from the card's width.
    const float rowWidth = cardWidth - 16;
    Image& row = SceneKit::Panel(scene, "ContentsRow", &templates, {0, 0, rowWidth, kRowHeight},
                                 Palette::Surface(), 10);
    SceneKit::PreferHeight(row.object(), kRowHeight);
    Text& label = SceneKit::PinX(
        SceneKit::Label(scene, "Label", &row.object(), {12, 0, rowWidth - 24, kRowHeight}, "",
                        Palette::Body, Palette::Ink(), Text::Style::Normal, TextAnchor::MiddleLeft),
        Pin::Stretch, rowWidth);
    label.maxLines = 1;
    label.ellipsis = true;
    contents.rowTemplate = &row.object().AddComponent<Button>();
    return contents;
}

}  // namespace

ReadingTools BuildReadingTools(Scene& scene, SceneObject& root, PdfViewer& viewer, float barHeight,
                               float pagesHeight, float columnWidth) {
    const float rootHeight = Canvas::kReferenceHeight;
    ReadingTools tools;
    tools.contents = &ContentsPanel(scene, root, barHeight, pagesHeight, columnWidth, rootHeight);
    tools.contents->viewer = &viewer;

    // The search bar hangs under the top bar, over the top of the pages.
    SceneObject& layer = Layer(scene, "SearchBar", root, barHeight, kSearchHeight, columnWidth,
                               Pin::Top, rootHeight);
    auto& search = layer.AddComponent<EpisodeSearch>();
    search.panel = &layer;
    search.viewer = &viewer;
    Image& bar = SceneKit::PinX(
        SceneKit::Panel(scene, "Bar", &layer, {0, 0, kWidth, kSearchHeight}, Palette::Paper()),
        Pin::Stretch, kWidth);
    SceneObject& b = bar.object();
    // The final 12 in the field's width covers two gaps, 8 before the count and 4 after it. In a
    // bar W wide the field ends at W - 216, the count runs from W - 208 to W - 144 and the buttons
    // start at W - 140.
    const float buttons = 3 * 40 + 2 * 4, countWidth = 64;
    const float fieldWidth = kWidth - 2 * kMargin - buttons - countWidth - 12;
    // The field stretches while the count and the buttons keep their distance to the right edge,
    // so a wider column gives its extra width to the field and the gaps stay the same.
    search.field =
        &SceneKit::PinX(SceneKit::TextField(scene, "Field", &b, {kMargin, 8, fieldWidth, 40},
                                            "Find in this episode"),
                        Pin::Stretch, kWidth);
    float left = kWidth - kMargin - buttons;
    search.countText = &SceneKit::PinX(
        SceneKit::Label(scene, "Count", &b, {left - countWidth - 4, 8, countWidth, 40}, "",
                        Palette::Caption, Palette::Muted(), Text::Style::Bold,
                        TextAnchor::MiddleRight),
        Pin::Right, kWidth);
    // One button of the bar: `wired` is the field of the local `tools` that receives it, and
    // `action` is the method its click calls on the search component. The entries run from left to
    // right.
    struct Control {
        const char* name;
        const char* label;
        Button** wired;
        void (EpisodeSearch::*action)();
    };
    const Control controls[] = {
        {"PreviousHitButton", "\xE2\x86\x91", &tools.searchPreviousButton,
         &EpisodeSearch::Previous},
        {"NextHitButton", "\xE2\x86\x93", &tools.searchNextButton, &EpisodeSearch::Next},
        {"CloseSearchButton", "\xC3\x97", &tools.searchCloseButton, &EpisodeSearch::Close}};
    for (const Control& control : controls) {
        Button& button = SceneKit::PinX(
            SceneKit::TextButton(scene, control.name, &b, {left, 8, 40, 40}, control.label, false),
            Pin::Right, kWidth);
        button.onClick.AddListener(&search, control.action);
        *control.wired = &button;
        // A button's 40 and the gap of 4. The third button starts at W - 52 and ends at W - 12, on
        // the margin.
        left += 44;
    }
    tools.search = &search;
    tools.searchBar = &b;
    return tools;
}

}  // namespace kavlo
