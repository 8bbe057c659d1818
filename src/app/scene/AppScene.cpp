#include "app/scene/AppScene.h"

#include <memory>

#include "app/managers/AdsManager.h"
#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/FirestoreManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/managers/SyncManager.h"
#include "app/scene/AdOverlayBuilder.h"
#include "app/scene/KeyboardSceneBuilder.h"
#include "app/scene/Palette.h"
#include "app/scene/ReadingSceneBuilder.h"
#include "app/scene/ReadingStatsSceneBuilder.h"
#include "app/scene/SceneKit.h"
#include "app/scene/SearchSceneBuilder.h"
#include "app/ui/CatalogueLoginRow.h"
#include "app/ui/DeviceLinkPanel.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/ImageFade.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/OtherAppsPanel.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/RatePopup.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/ReadingStatsChart.h"
#include "app/ui/Screens.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryLinkOpener.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/StorySearch.h"
#include "app/ui/UpdatePopup.h"
#include "app/util/AutoScroll.h"
#include "app/util/InsideRectEvent.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {

namespace {

using Box = SceneKit::Box;
using Fit = ContentSizeFitter::FitMode;
using Pin = SceneKit::Pin;

// The screens are placed for the phone-shaped canvas and pinned (SceneKit::PinX, PinY) so that
// they take a canvas of any size: bars and lists across its width, grids with more columns,
// scroll views down to its bottom, prompts in its middle.
constexpr float kWidth = Canvas::kReferenceWidth;    // 390
constexpr float kHeight = Canvas::kReferenceHeight;  // 844
constexpr float kMargin = 16;                        // screen edge to content
constexpr float kHomeBar = 56;                       // the home screen's top bar
constexpr float kOverlayBar = 72;                    // the overlays' top bar (title + line)

// Tile measures. Covers keep the catalogue's picture shapes: portrait 2:3, landscape 16:9,
// icons square.
constexpr float kListTileWidth = 112;  // portrait tiles of horizontal lists
constexpr float kGridTileWidth = 108;  // three columns at 390: 3 x 108 + 2 x 17 = 390 - 2 x 16
constexpr float kGridSpacing = 17;
// The home's sections share one column grid at every width: from the 16-point margin, columns
// of a list's portrait tile and its gap (112 + 12). A grid section's icon tiles stand at the
// columns' left edges (three to a row on the phone: 3 x 108 + 2 x 16 = 356 of 358).
constexpr float kListGap = 12;
constexpr float kHomeGridSpacing = kListTileWidth + kListGap - kGridTileWidth;  // 16
constexpr float kTileGap = 6;      // cover to name, name to count
constexpr float kNameHeight = 34;  // two lines of 13 points
constexpr float kCountHeight = 16;
constexpr float kSliderHeight = (kWidth - 2 * kMargin) * 9 / 16;  // 201.4

float PortraitTileHeight(float width) {
    return width * 3 / 2 + kTileGap + kNameHeight + kTileGap + kCountHeight;
}

SpritePtr PlaceholderSprite(const char* name) {
    // No pixels: the renderer draws an empty slot in the slot's colour (docs/look.md).
    auto sprite = std::make_shared<Sprite>();
    sprite->name = name;
    return sprite;
}

VerticalLayoutGroup& Column(SceneObject& object, float spacing, RectOffset padding = {}) {
    auto& group = object.AddComponent<VerticalLayoutGroup>();
    group.spacing = spacing;
    group.padding = padding;
    group.childControlWidth = true;
    group.childForceExpandWidth = true;
    group.childControlHeight = true;
    return group;
}

// A centred message of the home screen: a title and a body line in Muted below it.
SceneObject& Message(Scene& scene, const std::string& name, SceneObject& content,
                     const std::string& title, const std::string& body) {
    SceneObject& message = SceneKit::Rect(scene, name, &content, {0, 0, kWidth, 0});
    Column(message, 8, {32, 32, 120, 0});
    Text& heading = SceneKit::Label(scene, "Title", &message, {}, title, Palette::SectionTitle,
                                    Palette::Ink(), Text::Style::Bold, TextAnchor::UpperCenter);
    SceneKit::PreferHeight(heading.object(), 26);
    Text& text = SceneKit::Label(scene, "Body", &message, {}, body, Palette::Body, Palette::Muted(),
                                 Text::Style::Normal, TextAnchor::UpperCenter);
    text.maxLines = 3;
    SceneKit::PreferHeight(text.object(), 64);
    return message;
}

// The views badge and the reading-progress bar over a cover; wires the tile's widgets.
void CoverOverlays(Scene& scene, SceneObject& cover, float coverWidth, float coverHeight,
                   StoryItem& item) {
    // The views badge: the count and "views", side by side in the middle of a pill.
    Image& badge = SceneKit::Panel(scene, "Views", &cover, {6, 6, 80, 20}, Palette::Badge(), 10);
    badge.raycastTarget = false;
    auto& row = badge.object().AddComponent<HorizontalLayoutGroup>();
    row.spacing = 3;
    row.padding = {6, 6, 3, 3};
    row.childAlignment = TextAnchor::MiddleCenter;
    row.childControlWidth = true;
    item.viewsText =
        &SceneKit::Label(scene, "ViewsText", &badge.object(), {0, 0, 30, 14}, "0", Palette::Small,
                         Palette::OnAccent(), Text::Style::Bold, TextAnchor::MiddleLeft);
    item.viewsText->wrap = false;
    Text& label = SceneKit::Label(scene, "ViewsLabel", &badge.object(), {0, 0, 32, 14}, "views",
                                  Palette::Small, Palette::OnAccent(), Text::Style::Normal,
                                  TextAnchor::MiddleLeft);
    label.wrap = false;

    // The finished mark: a tick in an accent disc at the cover's top-right corner.
    Image& finished =
        SceneKit::PinX(SceneKit::Panel(scene, "FinishedMark", &cover,
                                       {coverWidth - 6 - 24, 6, 24, 24}, Palette::Accent(), 12),
                       Pin::Right, coverWidth);
    finished.raycastTarget = false;
    SceneKit::StretchedLabel(scene, "Tick", &finished.object(), "\xE2\x9C\x93", Palette::Small + 2,
                             Palette::OnAccent(), Text::Style::Bold, TextAnchor::MiddleCenter);
    finished.object().SetActive(false);
    item.finishedMark = &finished.object();

    // The panel is the track; the fill inside it is the tile's progress bar.
    Image& track =
        SceneKit::Panel(scene, "ProgressPanel", &cover,
                        {8, coverHeight - 8 - 6, coverWidth - 16, 6}, Palette::Track(), 3);
    track.raycastTarget = false;
    track.object().SetActive(false);
    Image& fill = SceneKit::StretchedPanel(scene, "Fill", &track.object(), Palette::Accent(), 3);
    fill.type = Image::Type::Filled;
    fill.fillMethod = Image::FillMethod::Horizontal;
    fill.SetFillAmount(0);
    fill.raycastTarget = false;
    item.progressbar = &fill;
}

// The picture slot of a cover: it covers the cover's frame in the picture's own proportions,
// with the frame's corners (a picture of the frame's shape fills it exactly).
Image& Picture(Scene& scene, SceneObject& cover, float aspect) {
    SceneObject& picture = SceneKit::Stretched(scene, "Picture", &cover);
    auto& image = picture.AddComponent<Image>();
    image.color = Palette::Surface();
    if (auto* frame = cover.GetComponent<Image>()) image.cornerRadius = frame->cornerRadius;
    image.preserveAspect = true;
    auto& fitter = picture.AddComponent<AspectRatioFitter>();
    fitter.aspectMode = AspectRatioFitter::AspectMode::EnvelopeParent;
    fitter.aspectRatio = aspect;
    return image;
}

// What every tile has: the StoryItem, the button that selects it and the watcher that tells it
// it has come into view (against the object named "View", looked up when the watcher starts).
StoryItem& TileBehaviour(SceneObject& tile, IconType shape) {
    auto& item = tile.AddComponent<StoryItem>();
    item.iconType = shape;
    tile.AddComponent<Button>().onClick.AddListener(&item, &StoryItem::OnSelect);
    tile.AddComponent<InsideRectEvent>().onInsideAction.AddListener(&item, &StoryItem::OnVisible);
    return item;
}

// A portrait tile: the cover (2:3), then the name and the episode count, each in a panel that
// the tile shows by the settings (both hidden until then).
SceneObject& PortraitTile(Scene& scene, SceneObject& parent, float width) {
    const float coverHeight = width * 3 / 2;
    SceneObject& tile =
        SceneKit::Rect(scene, "PortraitTile", &parent, {0, 0, width, PortraitTileHeight(width)});
    auto& column = tile.AddComponent<VerticalLayoutGroup>();
    column.spacing = kTileGap;
    StoryItem& item = TileBehaviour(tile, IconType::PORTRAIT_ICON);

    Image& cover =
        SceneKit::Panel(scene, "Cover", &tile, {0, 0, width, coverHeight}, Palette::Line(), 10);
    cover.object().AddComponent<RectMask2D>();
    item.iconImage = &Picture(scene, cover.object(), 2.0f / 3.0f);
    CoverOverlays(scene, cover.object(), width, coverHeight, item);
    // Portrait art prints its author along the bottom: the reading bar goes just below the
    // picture, in the gap before the name, on a Line track.
    SceneObject& track = *item.progressbar->object().parent();
    track.SetParent(&tile);
    track.AddComponent<LayoutElement>().ignoreLayout = true;
    ui::RectOf(track).PlaceFromTopLeft(0, coverHeight + 1, width, 4);
    track.GetComponent<Image>()->color = Palette::Line();
    track.GetComponent<Image>()->cornerRadius = 2;
    item.progressbar->cornerRadius = 2;

    SceneObject& namePanel = SceneKit::Rect(scene, "NamePanel", &tile, {0, 0, width, kNameHeight});
    Text& name = SceneKit::StretchedLabel(scene, "Name", &namePanel, "", Palette::Caption,
                                          Palette::Ink(), Text::Style::Bold);
    name.maxLines = 2;
    name.ellipsis = true;
    item.nameText = &name;
    namePanel.SetActive(false);

    SceneObject& countPanel =
        SceneKit::Rect(scene, "CountPanel", &tile, {0, 0, width, kCountHeight});
    item.episodeCountText = &SceneKit::StretchedLabel(scene, "Count", &countPanel, "",
                                                      Palette::Small, Palette::Muted());
    countPanel.SetActive(false);

    tile.SetActive(false);
    return tile;
}

// A landscape tile: one page of the slider, the picture (16:9) with the name over a shade.
SceneObject& LandscapeTile(Scene& scene, SceneObject& parent) {
    const float coverWidth = kWidth - 2 * kMargin;
    SceneObject& tile =
        SceneKit::Rect(scene, "LandscapeTile", &parent, {0, 0, kWidth, kSliderHeight});
    StoryItem& item = TileBehaviour(tile, IconType::LANDSCAPE_ICON);

    // A page of the slider (as wide as the slider on a phone, several side by side on a wide
    // canvas, each at least the phone's width): the picture covers the page less its margins,
    // cut to fit when the page is wider than 16:9, with the page's round corners.
    Image& cover = SceneKit::PinX(
        SceneKit::Panel(scene, "Cover", &tile, {kMargin, 0, coverWidth, kSliderHeight},
                        Palette::Line(), 14),
        Pin::Stretch, kWidth);
    cover.object().AddComponent<RectMask2D>();
    Image& picture = SceneKit::StretchedPanel(scene, "Picture", &cover.object(), Palette::Surface(),
                                              cover.cornerRadius);
    picture.cropToFill = true;
    item.iconImage = &picture;
    Image& shade = SceneKit::PinX(
        SceneKit::Panel(scene, "Shade", &cover.object(), {0, kSliderHeight - 64, coverWidth, 64},
                        Palette::Badge(), 14),
        Pin::Stretch, coverWidth);
    shade.squareTop = true;  // its lower corners follow the picture's, the upper ones lie on it
    shade.raycastTarget = false;
    SceneObject& namePanel =
        SceneKit::PinX(SceneKit::Rect(scene, "NamePanel", &cover.object(),
                                      {16, kSliderHeight - 50, coverWidth - 32, 26}),
                       Pin::Stretch, coverWidth);
    Text& name = SceneKit::StretchedLabel(scene, "Name", &namePanel, "", 18, Palette::OnAccent(),
                                          Text::Style::Bold, TextAnchor::MiddleLeft);
    name.maxLines = 1;
    name.ellipsis = true;
    item.nameText = &name;
    CoverOverlays(scene, cover.object(), coverWidth, kSliderHeight, item);

    tile.SetActive(false);
    return tile;
}

// An icon tile of a grid: a square picture with the name below it.
SceneObject& IconTile(Scene& scene, SceneObject& parent) {
    const float size = kGridTileWidth;
    SceneObject& tile =
        SceneKit::Rect(scene, "IconTile", &parent, {0, 0, size, size + kTileGap + kNameHeight});
    StoryItem& item = TileBehaviour(tile, IconType::ICON);

    Image& cover = SceneKit::Panel(scene, "Cover", &tile, {0, 0, size, size}, Palette::Line(), 22);
    cover.object().AddComponent<RectMask2D>();
    item.iconImage = &Picture(scene, cover.object(), 1.0f);
    CoverOverlays(scene, cover.object(), size, size, item);

    SceneObject& namePanel =
        SceneKit::Rect(scene, "NamePanel", &tile, {0, size + kTileGap, size, kNameHeight});
    Text& name =
        SceneKit::StretchedLabel(scene, "Name", &namePanel, "", Palette::Caption - 1,
                                 Palette::Ink(), Text::Style::Bold, TextAnchor::UpperCenter);
    name.maxLines = 2;
    name.ellipsis = true;
    item.nameText = &name;

    tile.SetActive(false);
    return tile;
}

// The title and description of a list, inset from the screen's edges.
void Heading(Scene& scene, SceneObject& section, StoryListViewer& viewer) {
    SceneObject& heading = ui::CreateRect(scene, "Heading", &section);
    Column(heading, 2, {kMargin, kMargin, 0, 0});
    Text& title = SceneKit::Label(scene, "Title", &heading, {}, "", Palette::SectionTitle,
                                  Palette::Ink(), Text::Style::Bold);
    title.maxLines = 1;
    title.ellipsis = true;
    SceneKit::PreferHeight(title.object(), 24);
    Text& detail =
        SceneKit::Label(scene, "Description", &heading, {}, "", Palette::Caption, Palette::Muted());
    detail.maxLines = 1;
    detail.ellipsis = true;
    SceneKit::PreferHeight(detail.object(), 18);
    viewer.titleText = &title;
    viewer.detailText = &detail;
}

// A titled horizontal list of portrait tiles (a home section, "Continue Reading", the profile's
// lists), which builds its tiles as they come near the view. The tile template is an inactive
// child of `tileHolder`, the section itself unless given: the home's section templates share
// one, so that a clone of a section does not copy a tile template too.
StoryListViewer& ListSection(Scene& scene, const char* name, SceneObject& parent,
                             SceneObject* tileHolder = nullptr) {
    const float tileHeight = PortraitTileHeight(kListTileWidth);
    SceneObject& section = SceneKit::Rect(scene, name, &parent, {0, 0, kWidth, 0});
    Column(section, 10);
    auto& viewer = section.AddComponent<StoryListViewer>();
    Heading(scene, section, viewer);

    SceneObject& strip = SceneKit::Rect(scene, "List", &section, {0, 0, kWidth, tileHeight});
    SceneKit::PreferHeight(strip, tileHeight);
    SceneKit::Scroll(strip, true);
    SceneObject& tiles = SceneKit::ScrollContent(scene, "Tiles", strip, true, tileHeight);
    auto& row = tiles.AddComponent<HorizontalLayoutGroup>();
    row.spacing = kListGap;
    row.padding = {kMargin, kMargin, 0, 0};
    tiles.AddComponent<ContentSizeFitter>().horizontalFit = Fit::PreferredSize;

    viewer.parentContent = &tiles;
    viewer.storyItem = &PortraitTile(scene, tileHolder ? *tileHolder : section, kListTileWidth);
    viewer.buildOnlyWhatShows = true;
    return viewer;
}

// A titled grid of icon tiles, as many to a row as fit (three on the phone), growing downwards;
// its tiles are built as they come near the view (the tile template as for ListSection).
StoryListViewer& GridSection(Scene& scene, const char* name, SceneObject& parent,
                             SceneObject* tileHolder = nullptr) {
    SceneObject& section = SceneKit::Rect(scene, name, &parent, {0, 0, kWidth, 0});
    Column(section, 10);
    auto& viewer = section.AddComponent<StoryListViewer>();
    Heading(scene, section, viewer);

    SceneObject& cells = SceneKit::Rect(scene, "Grid", &section, {0, 0, kWidth, 0});
    auto& grid = cells.AddComponent<GridLayoutGroup>();
    grid.padding = {kMargin, kMargin, 0, 0};
    grid.cellSize = {kGridTileWidth, kGridTileWidth + kTileGap + kNameHeight};
    grid.spacing = {kHomeGridSpacing, 16};
    grid.constraint = GridLayoutGroup::Constraint::Flexible;  // as many columns as fit

    viewer.parentContent = &cells;
    viewer.storyItem = &IconTile(scene, tileHolder ? *tileHolder : section);
    viewer.buildOnlyWhatShows = true;
    return viewer;
}

// A top bar of an overlay with an obvious way back.
Button& OverlayBar(Scene& scene, SceneObject& screen, SceneObject*& bar) {
    Image& background = SceneKit::PinX(
        SceneKit::Panel(scene, "TopBar", &screen, {0, 0, kWidth, kOverlayBar}, Palette::Paper()),
        Pin::Stretch, kWidth);
    bar = &background.object();
    SceneKit::PinX(
        SceneKit::Panel(scene, "Rule", bar, {0, kOverlayBar - 1, kWidth, 1}, Palette::Line()),
        Pin::Stretch, kWidth)
        .raycastTarget = false;
    return SceneKit::TextButton(scene, "BackButton", bar, {12, 16, 88, 40}, "\xE2\x86\x90 Back",
                                false);
}

struct Home {
    HomeScreen* screen = nullptr;
    Button* profileButton = nullptr;
    Button* libraryButton = nullptr;
    Button* rateButton = nullptr;
    Button* retryButton = nullptr;
    Button* searchButton = nullptr;
};

Home BuildHome(Scene& scene, SceneObject& canvas) {
    Home home;
    Image& background = SceneKit::StretchedPanel(scene, "HomeScreen", &canvas, Palette::Paper());
    SceneObject& root = background.object();
    auto& screen = root.AddComponent<HomeScreen>();
    home.screen = &screen;

    // Top bar: the name of the app, then search, rate, library and profile.
    SceneObject& bar = SceneKit::PinX(SceneKit::Panel(scene, "TopBar", &root,
                                                      {0, 0, kWidth, kHomeBar}, Palette::Paper()),
                                      Pin::Stretch, kWidth)
                           .object();
    SceneKit::Label(scene, "Title", &bar, {kMargin, 12, 150, 32}, "Kavlo", 24, Palette::Ink(),
                    Text::Style::Bold, TextAnchor::MiddleLeft);
    // The buttons keep to the bar's right end in a row that closes up when one is hidden (the
    // rating button shows only when the settings allow it).
    constexpr float kGap = 6;
    constexpr float kRowWidth = 66 + 58 + 70 + 70 + 3 * kGap;
    SceneObject& actions = SceneKit::PinX(
        SceneKit::Rect(scene, "Actions", &bar, {kWidth - kMargin - kRowWidth, 10, kRowWidth, 36}),
        Pin::Right, kWidth);
    auto& row = actions.AddComponent<HorizontalLayoutGroup>();
    row.spacing = kGap;
    row.childAlignment = TextAnchor::MiddleRight;
    home.searchButton =
        &SceneKit::TextButton(scene, "SearchButton", &actions, {0, 0, 66, 36}, "Search", false);
    home.rateButton =
        &SceneKit::TextButton(scene, "RateButton", &actions, {0, 0, 58, 36}, "Rate", false);
    home.rateButton->onClick.AddListener(&screen, &HomeScreen::Rate);
    home.rateButton->object().SetActive(false);  // the navigator shows it when the settings allow
    screen.rateBtn = &home.rateButton->object();
    home.libraryButton =
        &SceneKit::TextButton(scene, "LibraryButton", &actions, {0, 0, 70, 36}, "Library", false);
    home.libraryButton->onClick.AddListener(&screen, &HomeScreen::ViewAllStoryies);
    home.profileButton =
        &SceneKit::TextButton(scene, "ProfileButton", &actions, {0, 0, 70, 36}, "Profile", false);
    home.profileButton->onClick.AddListener(&screen, &HomeScreen::ShowProfile);

    // The catalogue scrolls below the bar.
    SceneObject& scroll = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Rect(scene, "Scroll", &root, {0, kHomeBar, kWidth, kHeight - kHomeBar}),
            Pin::Stretch, kWidth),
        Pin::Stretch, kHeight);
    SceneKit::Scroll(scroll, false);
    SceneObject& content =
        SceneKit::ScrollContent(scene, "Content", scroll, false, kHeight - kHomeBar);
    Column(content, 24, {0, 0, 8, 32});
    content.AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;
    screen.parentContent = &content;

    // The slider: a snapping page view of landscape tiles with one point per page below it.
    SceneObject& slider = SceneKit::Rect(scene, "Slider", &content, {0, 0, kWidth, 0});
    Column(slider, 10);
    auto& sliderViewer = slider.AddComponent<StoryListViewer>();
    SceneObject& pager = SceneKit::Rect(scene, "Pager", &slider, {0, 0, kWidth, kSliderHeight});
    SceneKit::PreferHeight(pager, kSliderHeight);
    SceneKit::Scroll(pager, true);
    SceneObject& pages = SceneKit::ScrollContent(scene, "Pages", pager, true, kSliderHeight);
    auto& snap = pager.AddComponent<HorizontalScrollSnap>();
    snap.SetEnabled(false);      // switched on once the slider's tiles exist
    snap.minPageWidth = kWidth;  // a wide canvas shows as many pages as fit side by side
    pager.AddComponent<InfiniteScroll>();
    pager.AddComponent<AutoScroll>().hss = &snap;
    SceneObject& pagination = SceneKit::Rect(scene, "Pagination", &slider, {0, 0, kWidth, 8});
    SceneKit::PreferHeight(pagination, 8);
    auto& dots = pagination.AddComponent<HorizontalLayoutGroup>();
    dots.spacing = 8;
    dots.childAlignment = TextAnchor::MiddleCenter;
    snap.pagination = &pagination;
    sliderViewer.parentContent = &pages;
    sliderViewer.storyItem = &LandscapeTile(scene, slider);
    slider.SetActive(false);  // shown by the slider section
    screen.sliderViewer = &sliderViewer;
    screen.horizontalScroll = &snap;
    screen.pagenationParent = &pagination;

    // "Continue Reading", above the catalogue sections (which are placed after it).
    StoryListViewer& mine = ListSection(scene, "ContinueReading", content);
    mine.object().SetActive(false);  // shown once the profile has reading progress
    screen.myStoryListViewer = &mine;

    // An empty catalogue says so in plain words (how to fill one goes to the log).
    SceneObject& empty = Message(scene, "EmptyCatalogue", content, "No stories yet",
                                 "There are no stories to read here yet. Come back soon.");
    empty.SetActive(false);
    screen.emptyCatalogueMessage = &empty;

    // A catalogue that cannot be reached says so, with the reader's way back.
    SceneObject& offline = Message(scene, "Offline", content, "You're offline",
                                   "Kavlo can't reach the catalogue. Check your connection.");
    SceneObject& retryRow = SceneKit::Rect(scene, "RetryRow", &offline, {0, 0, kWidth, 44});
    SceneKit::PreferHeight(retryRow, 44);
    auto& retryLayout = retryRow.AddComponent<HorizontalLayoutGroup>();
    retryLayout.childAlignment = TextAnchor::MiddleCenter;
    Button& retry =
        SceneKit::TextButton(scene, "RetryButton", &retryRow, {0, 0, 140, 44}, "Retry", true);
    retry.onClick.AddListener(&screen, &HomeScreen::Retry);
    home.retryButton = &retry;
    offline.SetActive(false);
    screen.offlineMessage = &offline;

    // The kept copy of the catalogue says so quietly above the sections, with a way back.
    Image& kept = SceneKit::PinX(
        SceneKit::Panel(scene, "KeptCopyBar", &content, {0, 0, kWidth, 40}, Palette::Surface()),
        Pin::Stretch, kWidth);
    SceneKit::PreferHeight(kept.object(), 40);
    SceneKit::PinX(
        SceneKit::Label(scene, "Text", &kept.object(), {kMargin, 0, kWidth - 2 * kMargin - 84, 40},
                        "Offline: showing the stories saved on this device", Palette::Caption,
                        Palette::Muted(), Text::Style::Normal, TextAnchor::MiddleLeft),
        Pin::Stretch, kWidth);
    Button& keptRetry =
        SceneKit::PinX(SceneKit::TextButton(scene, "RetryButton", &kept.object(),
                                            {kWidth - kMargin - 76, 5, 76, 30}, "Retry", false),
                       Pin::Right, kWidth);
    keptRetry.onClick.AddListener(&screen, &HomeScreen::Retry);
    kept.object().SetActive(false);
    screen.keptCopyBar = &kept.object();

    // Pictures that could not be had say so at the bottom, with the same way back.
    Image& pictures = SceneKit::PinY(
        SceneKit::PinX(SceneKit::Panel(scene, "PicturesMissing", &root,
                                       {kMargin, kHeight - 76, kWidth - 2 * kMargin, 60},
                                       Palette::Night(), 14),
                       Pin::Stretch, kWidth),
        Pin::Bottom, kHeight);
    SceneKit::PinX(SceneKit::Label(scene, "Text", &pictures.object(),
                                   {14, 8, kWidth - 2 * kMargin - 28 - 96, 44},
                                   "Some pictures could not be loaded.", Palette::Caption,
                                   Palette::Paper(), Text::Style::Normal, TextAnchor::MiddleLeft),
                   Pin::Stretch, kWidth - 2 * kMargin);
    Button& picturesRetry =
        SceneKit::PinX(SceneKit::TextButton(scene, "RetryButton", &pictures.object(),
                                            {kWidth - 2 * kMargin - 96, 12, 84, 36}, "Retry", true),
                       Pin::Right, kWidth - 2 * kMargin);
    picturesRetry.onClick.AddListener(&screen, &HomeScreen::Retry);
    pictures.object().SetActive(false);
    screen.picturesMessage = &pictures.object();

    // Templates: a list section, a grid section and a pagination point.
    SceneObject& templates = ui::CreateRect(scene, "Templates", &root);
    templates.SetActive(false);
    StoryListViewer& listTemplate = ListSection(scene, "ListSection", templates, &templates);
    listTemplate.object().SetActive(false);
    StoryListViewer& gridTemplate = GridSection(scene, "GridSection", templates, &templates);
    gridTemplate.object().SetActive(false);
    Image& point =
        SceneKit::Panel(scene, "PagePoint", &templates, {0, 0, 8, 8}, Palette::Accent(), 4);
    point.raycastTarget = false;
    point.object().SetActive(false);
    screen.storyListViewer = &listTemplate;
    screen.gridListViewer = &gridTemplate;
    screen.pagePoint = &point.object();

    StorySearch& search =
        BuildStorySearch(scene, root, kHomeBar, PortraitTile(scene, templates, kGridTileWidth),
                         {kGridTileWidth, PortraitTileHeight(kGridTileWidth)});
    search.onSelectStory = [owner = Ref<HomeScreen>(&screen)](StoryItem* item) {
        if (owner) owner->StartStory(item);
    };
    home.searchButton->onClick.AddListener(&search, &StorySearch::Open);
    screen.search = &search;

    root.SetActive(false);  // the navigator shows it once the settings have arrived
    return home;
}

LibraryScreen& BuildLibrary(Scene& scene, SceneObject& canvas, Button*& back) {
    Image& background = SceneKit::StretchedPanel(scene, "LibraryScreen", &canvas, Palette::Paper());
    SceneObject& root = background.object();
    auto& screen = root.AddComponent<LibraryScreen>();

    SceneObject* bar = nullptr;
    back = &OverlayBar(scene, root, bar);
    back->onClick.AddListener(&screen, &LibraryScreen::Back);

    // The reader's order and filter: two buttons that step through the choices.
    constexpr float kChoices = 48;
    const float half = (kWidth - 2 * kMargin - 8) / 2;
    Button& sort = SceneKit::TextButton(
        scene, "SortButton", &root, {kMargin, kOverlayBar + 8, half, 34}, "Sort: Newest", false);
    sort.onClick.AddListener(&screen, &LibraryScreen::NextSort);
    screen.sortText = sort.object().FindChild("Label")->GetComponent<Text>();
    Button& show = SceneKit::PinX(
        SceneKit::TextButton(scene, "FilterButton", &root,
                             {kMargin + half + 8, kOverlayBar + 8, half, 34}, "Show: All", false),
        Pin::Right, kWidth);
    show.onClick.AddListener(&screen, &LibraryScreen::NextFilter);
    screen.filterText = show.object().FindChild("Label")->GetComponent<Text>();
    Text& none = SceneKit::PinX(
        SceneKit::Label(scene, "NoneMessage", &root,
                        {kMargin, kOverlayBar + kChoices + 24, kWidth - 2 * kMargin, 44}, "",
                        Palette::Body, Palette::Muted(), Text::Style::Normal,
                        TextAnchor::UpperCenter),
        Pin::Stretch, kWidth);
    none.object().SetActive(false);
    screen.noneText = &none;

    const float listTop = kOverlayBar + kChoices;
    SceneObject& scroll = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Rect(scene, "Scroll", &root, {0, listTop, kWidth, kHeight - listTop}),
            Pin::Stretch, kWidth),
        Pin::Stretch, kHeight);
    SceneKit::Scroll(scroll, false);
    SceneObject& cells = SceneKit::ScrollContent(scene, "Grid", scroll, false, 0);
    auto& grid = cells.AddComponent<GridLayoutGroup>();
    grid.padding = {kMargin, kMargin, 12, 32};
    grid.cellSize = {kGridTileWidth, PortraitTileHeight(kGridTileWidth)};
    grid.spacing = {kGridSpacing, 12};
    grid.constraint = GridLayoutGroup::Constraint::Flexible;
    cells.AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;

    auto& viewer = scroll.AddComponent<StoryListViewer>();
    viewer.titleText =
        &SceneKit::PinX(SceneKit::Label(scene, "Title", bar, {112, 12, 262 - 84, 28}, "",
                                        Palette::ScreenTitle, Palette::Ink(), Text::Style::Bold),
                        Pin::Stretch, kWidth);
    viewer.detailText =
        &SceneKit::PinX(SceneKit::Label(scene, "Description", bar, {112, 42, 262 - 84, 18}, "",
                                        Palette::Caption, Palette::Muted()),
                        Pin::Stretch, kWidth);
    viewer.parentContent = &cells;
    viewer.storyItem = &PortraitTile(scene, root, kGridTileWidth);
    viewer.buildOnlyWhatShows = true;
    screen.storyListViewer = &viewer;

    Button& searchButton =
        SceneKit::PinX(SceneKit::TextButton(scene, "SearchButton", bar,
                                            {kWidth - 16 - 76, 16, 76, 40}, "Search", false),
                       Pin::Right, kWidth);
    StorySearch& search =
        BuildStorySearch(scene, root, kOverlayBar, PortraitTile(scene, root, kGridTileWidth),
                         {kGridTileWidth, PortraitTileHeight(kGridTileWidth)});
    search.onSelectStory = [owner = Ref<LibraryScreen>(&screen)](StoryItem* item) {
        if (owner) owner->OnSelectStory(item);
    };
    searchButton.onClick.AddListener(&search, &StorySearch::Open);
    screen.search = &search;

    root.SetActive(false);
    return screen;
}

// The profile's devices part: "Link another device" with the code it shows, and the field to
// enter a code from another device with its "Link" button and the outcome.
void DeviceLinks(Scene& scene, SceneObject& content) {
    const float width = kWidth - 2 * kMargin;
    SceneObject& panel = SceneKit::Rect(scene, "DeviceLinks", &content, {0, 0, kWidth, 0});
    Column(panel, 8, {kMargin, kMargin, 8, 8});
    auto& links = panel.AddComponent<DeviceLinkPanel>();
    Text& title = SceneKit::Label(scene, "Title", &panel, {}, "Your devices", Palette::SectionTitle,
                                  Palette::Ink(), Text::Style::Bold);
    SceneKit::PreferHeight(title.object(), 26);
    Button& link = SceneKit::TextButton(scene, "LinkAnotherDevice", &panel, {0, 0, width, 40},
                                        "Link another device", false);
    SceneKit::PreferHeight(link.object(), 40);
    link.onClick.AddListener(&links, &DeviceLinkPanel::LinkAnotherDevice);
    Text& code = SceneKit::Label(scene, "Code", &panel, {}, "", Palette::Body, Palette::Ink());
    code.maxLines = 2;
    SceneKit::PreferHeight(code.object(), 40);
    links.codeText = &code;

    SceneObject& row = SceneKit::Rect(scene, "EnterCode", &panel, {0, 0, width, 40});
    SceneKit::PreferHeight(row, 40);
    auto& field = SceneKit::PinX(
        SceneKit::TextField(scene, "CodeInput", &row, {0, 0, width - 96, 40}, "Enter a code"),
        Pin::Stretch, width);
    field.characterLimit = 12;
    links.codeInput = &field;
    Button& enter = SceneKit::PinX(
        SceneKit::TextButton(scene, "LinkButton", &row, {width - 88, 0, 88, 40}, "Link", true),
        Pin::Right, width);
    enter.onClick.AddListener(&links, &DeviceLinkPanel::EnterCode);
    Ref<DeviceLinkPanel> submitTo(&links);
    field.onSubmit.AddListener([submitTo](const std::string&) {
        if (submitTo) submitTo->EnterCode();
    });
    field.onValueChanged.AddListener([submitTo](const std::string&) {
        if (submitTo) submitTo->OnCodeTyped();
    });
    field.onLimitReached.AddListener(&links, &DeviceLinkPanel::OnCodeCut);
    Text& message =
        SceneKit::Label(scene, "Message", &panel, {}, "", Palette::Caption, Palette::Muted());
    SceneKit::PreferHeight(message.object(), 20);
    links.messageText = &message;
}

// The profile's part for other reading apps: a KOReader sync login and a catalogue login, and
// the text that shows the one made.
void OtherApps(Scene& scene, SceneObject& content) {
    const float width = kWidth - 2 * kMargin;
    SceneObject& panel = SceneKit::Rect(scene, "OtherApps", &content, {0, 0, kWidth, 0});
    Column(panel, 8, {kMargin, kMargin, 8, 8});
    auto& apps = panel.AddComponent<OtherAppsPanel>();
    Text& title = SceneKit::Label(scene, "Title", &panel, {}, "Other reading apps",
                                  Palette::SectionTitle, Palette::Ink(), Text::Style::Bold);
    SceneKit::PreferHeight(title.object(), 26);
    Button& koreader = SceneKit::TextButton(scene, "KoreaderLogin", &panel, {0, 0, width, 40},
                                            "KOReader sync login", false);
    SceneKit::PreferHeight(koreader.object(), 40);
    koreader.onClick.AddListener(&apps, &OtherAppsPanel::MakeKoreaderLogin);
    Button& catalogue = SceneKit::TextButton(scene, "CatalogueLogin", &panel, {0, 0, width, 40},
                                             "Catalogue login", false);
    SceneKit::PreferHeight(catalogue.object(), 40);
    catalogue.onClick.AddListener(&apps, &OtherAppsPanel::MakeCatalogueLogin);
    Text& login = SceneKit::Label(scene, "Login", &panel, {}, "", Palette::Caption, Palette::Ink());
    login.maxLines = 4;
    SceneKit::PreferHeight(login.object(), 64);
    apps.loginText = &login;

    // The reader's catalogue logins, one row each with its "Revoke".
    SceneObject& rows = SceneKit::Rect(scene, "CatalogueLogins", &panel, {0, 0, width, 0});
    Column(rows, 4);
    apps.loginRowParent = &rows;
    SceneObject& row = SceneKit::Rect(scene, "LoginRow", &rows, {0, 0, width, 40});
    SceneKit::PreferHeight(row, 40);
    auto& loginRow = row.AddComponent<CatalogueLoginRow>();
    Text& name = SceneKit::PinX(
        SceneKit::Label(scene, "Name", &row, {0, 0, width - 104, 40}, "", Palette::Caption,
                        Palette::Ink(), Text::Style::Normal, TextAnchor::MiddleLeft),
        Pin::Stretch, width);
    name.maxLines = 2;
    loginRow.nameText = &name;
    Button& revoke = SceneKit::PinX(
        SceneKit::TextButton(scene, "Revoke", &row, {width - 96, 0, 96, 40}, "Revoke", false),
        Pin::Right, width);
    revoke.onClick.AddListener(&loginRow, &CatalogueLoginRow::Revoke);
    apps.loginRowTemplate = &loginRow;
    row.SetActive(false);
}

ProfileScreen& BuildProfile(Scene& scene, SceneObject& canvas, Button*& back) {
    Image& background = SceneKit::StretchedPanel(scene, "ProfileScreen", &canvas, Palette::Paper());
    SceneObject& root = background.object();
    auto& screen = root.AddComponent<ProfileScreen>();

    SceneObject* bar = nullptr;
    back = &OverlayBar(scene, root, bar);
    back->onClick.AddListener(&screen, &ProfileScreen::Back);
    SceneKit::PinX(SceneKit::Label(scene, "Title", bar, {112, 12, 262, 28}, "Profile",
                                   Palette::ScreenTitle, Palette::Ink(), Text::Style::Bold),
                   Pin::Stretch, kWidth);
    SceneKit::PinX(SceneKit::Label(scene, "Description", bar, {112, 42, 262, 18}, "Your stories",
                                   Palette::Caption, Palette::Muted()),
                   Pin::Stretch, kWidth);

    SceneObject& scroll = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Rect(scene, "Scroll", &root, {0, kOverlayBar, kWidth, kHeight - kOverlayBar}),
            Pin::Stretch, kWidth),
        Pin::Stretch, kHeight);
    SceneKit::Scroll(scroll, false);
    SceneObject& content = SceneKit::ScrollContent(scene, "Content", scroll, false, 0);
    Column(content, 24, {0, 0, 12, 32});
    content.AddComponent<ContentSizeFitter>().verticalFit = Fit::PreferredSize;

    screen.statsChart = &BuildReadingStats(scene, content, kWidth);
    StoryListViewer& liked = ListSection(scene, "Liked", content);
    liked.object().SetActive(false);
    StoryListViewer& reading = ListSection(scene, "Reading", content);
    reading.object().SetActive(false);
    StoryListViewer& finishedShelf = ListSection(scene, "Finished", content);
    finishedShelf.object().SetActive(false);

    SceneObject& empty = SceneKit::Rect(scene, "EmptyMessage", &content, {0, 0, kWidth, 0});
    Column(empty, 8, {32, 32, 96, 0});
    Text& emptyTitle =
        SceneKit::Label(scene, "Title", &empty, {}, "Nothing here yet", Palette::SectionTitle,
                        Palette::Ink(), Text::Style::Bold, TextAnchor::UpperCenter);
    SceneKit::PreferHeight(emptyTitle.object(), 26);
    Text& emptyBody = SceneKit::Label(
        scene, "Body", &empty, {}, "Like a story or start reading one, and it shows up here.",
        Palette::Body, Palette::Muted(), Text::Style::Normal, TextAnchor::UpperCenter);
    SceneKit::PreferHeight(emptyBody.object(), 44);
    empty.SetActive(false);
    DeviceLinks(scene, content);
    OtherApps(scene, content);

    screen.wishlistViewer = &liked;
    screen.readingListViewer = &reading;
    screen.finishedViewer = &finishedShelf;
    screen.emptyMessage = &empty;

    root.SetActive(false);
    return screen;
}

// A prompt template: its own canvas over everything (the splash included), a scrim that takes
// every tap, and a card in the middle.
SceneObject& PromptCanvas(Scene& scene, const char* name, SceneObject& templates,
                          SceneObject*& card) {
    SceneObject& prompt = scene.CreateObject(name, &templates);
    prompt.AddComponent<RectTransform>();
    auto& canvas = prompt.AddComponent<Canvas>();
    canvas.sortingOrder = 20;
    canvas.Fit();
    SceneKit::StretchedPanel(scene, "Scrim", &prompt, Palette::Scrim());
    card =
        &SceneKit::PinY(SceneKit::PinX(SceneKit::Panel(scene, "Card", &prompt, {35, 282, 320, 280},
                                                       Palette::Surface(), 18),
                                       Pin::Centre, kWidth),
                        Pin::Centre, kHeight)
             .object();
    return prompt;
}

SceneObject& BuildUpdatePrompt(Scene& scene, SceneObject& templates) {
    SceneObject* card = nullptr;
    SceneObject& prompt = PromptCanvas(scene, "UpdatePopup", templates, card);
    auto& popup = prompt.AddComponent<UpdatePopup>();
    SceneKit::Label(scene, "Title", card, {24, 24, 272, 28}, "A new version is here", 20,
                    Palette::Ink(), Text::Style::Bold);
    SceneKit::Label(scene, "Message", card, {24, 60, 272, 60},
                    "Update Kavlo to keep reading with the newest stories and fixes.",
                    Palette::Body, Palette::Muted());
    SceneKit::Label(scene, "VersionLabel", card, {24, 132, 70, 20}, "Version", Palette::Caption,
                    Palette::Muted());
    popup.versionText = &SceneKit::Label(scene, "Version", card, {94, 132, 202, 20}, "",
                                         Palette::Caption, Palette::Ink(), Text::Style::Bold);
    SceneKit::TextButton(scene, "UpdateButton", card, {24, 152, 272, 48}, "Update now", true)
        .onClick.AddListener(&popup, &UpdatePopup::OnUpdateNow);
    // Shown on the desktop only: the phone's prompt stays until the app ends.
    Button& later =
        SceneKit::TextButton(scene, "LaterButton", card, {24, 212, 272, 44}, "Later", false);
    later.onClick.AddListener(&popup, &UpdatePopup::Close);
    popup.closeButton = &later.object();
    return prompt;
}

SceneObject& BuildRatePrompt(Scene& scene, SceneObject& templates) {
    SceneObject* card = nullptr;
    SceneObject& prompt = PromptCanvas(scene, "RatePopup", templates, card);
    auto& popup = prompt.AddComponent<RatePopup>();
    SceneKit::Label(scene, "Title", card, {24, 24, 272, 28}, "Enjoying Kavlo?", 20, Palette::Ink(),
                    Text::Style::Bold);
    SceneKit::Label(scene, "Message", card, {24, 60, 272, 80},
                    "You have read a whole story. A rating in the store helps other readers find "
                    "Kavlo.",
                    Palette::Body, Palette::Muted());
    SceneKit::TextButton(scene, "RateButton", card, {24, 152, 272, 48}, "Rate now", true)
        .onClick.AddListener(&popup, &RatePopup::RateNow);
    SceneKit::TextButton(scene, "LaterButton", card, {24, 212, 272, 44}, "Later", false)
        .onClick.AddListener(&popup, &RatePopup::Later);
    return prompt;
}

SceneObject& BuildSplash(Scene& scene, SplashScreen*& splashScreen, ImageFade*& fade) {
    SceneObject& splash = ui::CreateCanvas(scene, "Splash", 10);
    auto& background = splash.AddComponent<Image>();
    background.color = Palette::Night();
    auto& group = splash.AddComponent<CanvasGroup>();
    splashScreen = &splash.AddComponent<SplashScreen>();
    fade = &splash.AddComponent<ImageFade>();
    fade->img = &group;
    fade->delay = 3;
    fade->duration = 2;
    SceneKit::PinY(SceneKit::PinX(SceneKit::Label(scene, "Logo", &splash, {0, 360, kWidth, 60},
                                                  "Kavlo", Palette::Display, Palette::Paper(),
                                                  Text::Style::Bold, TextAnchor::MiddleCenter),
                                  Pin::Stretch, kWidth),
                   Pin::Centre, kHeight);
    Color tagline = Palette::Paper();
    tagline.a = 0.7f;
    SceneKit::PinY(
        SceneKit::PinX(SceneKit::Label(scene, "Tagline", &splash, {0, 424, kWidth, 24},
                                       "Stories, one episode at a time", Palette::Body, tagline,
                                       Text::Style::Normal, TextAnchor::MiddleCenter),
                       Pin::Stretch, kWidth),
        Pin::Centre, kHeight);
    return splash;
}

// The message that a link led nowhere: a panel near the bottom, over the splash and the screens.
StoryLinkOpener& BuildLinkMessage(Scene& scene) {
    SceneObject& canvas = ui::CreateCanvas(scene, "LinkMessage", 20);
    auto& opener = canvas.AddComponent<StoryLinkOpener>();
    Image& panel = SceneKit::PinY(
        SceneKit::PinX(SceneKit::Panel(scene, "Panel", &canvas,
                                       {16, kHeight - 160, kWidth - 32, 60}, Palette::Night(), 14),
                       Pin::Stretch, kWidth),
        Pin::Bottom, kHeight);
    panel.raycastTarget = false;
    Text& text =
        SceneKit::PinX(SceneKit::Label(scene, "Text", &panel.object(), {14, 8, kWidth - 60, 44}, "",
                                       Palette::Caption, Palette::Paper(), Text::Style::Normal,
                                       TextAnchor::MiddleLeft),
                       Pin::Stretch, kWidth - 32);
    text.maxLines = 2;
    opener.message = &text;
    return opener;
}

}  // namespace

AppScene BuildAppScene(Scene& scene) {
    AppScene app;

    // The managers, one object each. The prompt templates they refer to are made further down.
    app.appManager = &scene.CreateObject("AppManager").AddComponent<AppManager>();
    app.firestoreManager = &scene.CreateObject("FirestoreManager").AddComponent<FirestoreManager>();
    app.storageManager = &scene.CreateObject("StorageManager").AddComponent<StorageManager>();
    app.storageManager->waitingSprite = PlaceholderSprite("loading");
    app.storageManager->errorSprite = PlaceholderSprite("error");
    app.storageManager->placeHolderImage = PlaceholderSprite("placeholder");
    app.notificationManager =
        &scene.CreateObject("NotificationManager").AddComponent<NotificationManager>();
    app.eventsManager = &scene.CreateObject("EventsManager").AddComponent<EventsManager>();
    app.dynamicLinksManager =
        &scene.CreateObject("DynamicLinksManager").AddComponent<DynamicLinksManager>();
    app.adsManager = &scene.CreateObject("AdsManager").AddComponent<AdsManager>();
    app.syncManager = &scene.CreateObject("SyncManager").AddComponent<SyncManager>();
    // Shown ads cover everything on a canvas of their own.
    app.adOverlay = &BuildAdOverlay(scene);
    // Keys reach the top-most layer only; the focus ring and the key help.
    app.keyboard = &BuildKeyboard(scene, *app.adOverlay);

    // The screens' canvas. Drawing order of its children, lowest first: the home screen, the
    // library and profile overlays over it, the cover screen over those (it may open over the
    // still active home screen), the reading screen on top.
    SceneObject& canvas = ui::CreateCanvas(scene, "Canvas", 0);
    // The visible area of the lists: the screen below the home screen's top bar.
    app.view = &SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Rect(scene, "View", &canvas, {0, kHomeBar, kWidth, kHeight - kHomeBar}),
            Pin::Stretch, kWidth),
        Pin::Stretch, kHeight);

    Home home = BuildHome(scene, canvas);
    app.homeScreen = home.screen;
    app.profileButton = home.profileButton;
    app.libraryButton = home.libraryButton;
    app.rateButton = home.rateButton;
    app.homeRetryButton = home.retryButton;
    app.homeSearchButton = home.searchButton;
    app.libraryScreen = &BuildLibrary(scene, canvas, app.libraryBackButton);
    app.profileScreen = &BuildProfile(scene, canvas, app.profileBackButton);

    // The cover and reading screens' objects; their own work fills them in.
    Image& cover = SceneKit::StretchedPanel(scene, "StoryCoverScreen", &canvas, Palette::Paper());
    app.storyCoverScreen = &cover.object().AddComponent<StoryCoverScreen>();
    cover.object().SetActive(false);
    Image& reading = SceneKit::StretchedPanel(scene, "ReadingScreen", &canvas, Palette::Paper());
    app.readingScreen = &reading.object().AddComponent<ReadingScreen>();
    reading.object().SetActive(false);
    BuildReadingScenes(scene, *app.storyCoverScreen, *app.readingScreen);

    // The splash: its own canvas over the screens; SplashScreen and ImageFade on one object.
    SceneObject& splash = BuildSplash(scene, app.splashScreen, app.splashFade);
    app.storyLinkOpener = &BuildLinkMessage(scene);

    // The prompt templates: active themselves under an inactive holder, so that a clone at the
    // top level of the scene is on screen at once.
    SceneObject& templates = scene.CreateObject("Templates");
    templates.SetActive(false);
    app.updatePopupTemplate = &BuildUpdatePrompt(scene, templates);
    app.ratePopupTemplate = &BuildRatePrompt(scene, templates);
    app.appManager->ratingTemplate = app.ratePopupTemplate;

    // The navigator, on the screens' canvas. Its creation step starts the app when the scene
    // loads, so it is wired last.
    auto& screens = canvas.AddComponent<Screens>();
    screens.splash = &splash;
    screens.splashScreen = app.splashScreen;
    screens.homeScreen = app.homeScreen;
    screens.storyCoverScreen = app.storyCoverScreen;
    screens.readingScreen = app.readingScreen;
    screens.profileScreen = app.profileScreen;
    screens.libraryScreen = app.libraryScreen;
    screens.UpdatePopup = app.updatePopupTemplate;
    app.screens = &screens;
    return app;
}

}  // namespace kavlo
