#include "app/scene/ReadingSceneBuilder.h"

#include <string>

#include "app/scene/Palette.h"
#include "app/scene/ReadingToolsBuilder.h"
#include "app/scene/SceneKit.h"
#include "app/ui/BarTheme.h"
#include "app/ui/ColorItem.h"
#include "app/ui/EpisodeContents.h"
#include "app/ui/EpisodeItem.h"
#include "app/ui/EpisodeSearch.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryMarks.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CentredColumn.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutGroup.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

using Box = SceneKit::Box;
using Pin = SceneKit::Pin;

// Placed for the phone-shaped canvas and pinned (SceneKit::PinX) for a wider one.
constexpr float kWidth = Canvas::kReferenceWidth;    // 390
constexpr float kHeight = Canvas::kReferenceHeight;  // 844
// On a wide canvas the cover's content and the pages stand in a centred column this wide: an A5
// page fitted to it shows its 11-point body text at about 17 points and one page a little taller
// than the view, and the cover's column lines up with the pages it leads to.
constexpr float kReadableWidth = 640;
constexpr float kMargin = 16;
constexpr float kPictureHeight = kWidth * 9 / 16;  // the landscape picture, full width
constexpr float kRowHeight = 60;
constexpr float kReadingBar = 56;  // the reading screen's top bar
constexpr float kProgressHeight = 6;
constexpr float kBottomBar = 56;                              // the reading screen's bottom bar
constexpr float kBottomSpace = kBottomBar + kProgressHeight;  // below the pages
constexpr float kEndControlRoom = 48;  // "Next episode" above the bar's pills

// A reading theme offered by the palette: the background and text colours it passes on, and
// the plain look. The pages are tinted by the inverse of the background and the text colour is
// laid over them as a difference, so light text on a dark background comes out as the swatch
// shows it.
struct Theme {
    const char* name;
    Color background;
    Color text;
    bool isDefault;
};

const Theme kThemes[] = {
    {"Paper", Color::White(), Color::Black(), true},
    {"Night", Color::FromHex(0x121212), Color::FromHex(0xFFFFFF), false},
    {"Dusk", Color::FromHex(0x1B2436), Color::FromHex(0xFFFFFF), false},
    {"Forest", Color::FromHex(0x15261E), Color::FromHex(0xFFFFFF), false},
};

// A bar that takes the reading theme's colours (BarTheme), built in the app's colours.
BarTheme& Themed(SceneObject& bar) {
    auto& theme = bar.AddComponent<BarTheme>();
    theme.background = Palette::Paper();
    theme.quiet = Palette::Line();
    theme.ink = Palette::Ink();
    theme.muted = Palette::Muted();
    return theme;
}

// The controls of a reading bar: a rectangle over the bar's height in the pages' column (as wide
// as the bar on a phone, the column's width beside the pages on a wide canvas).
SceneObject& BarColumn(Scene& scene, SceneObject& bar, float height) {
    bar.AddComponent<CentredColumn>().maxWidth = kReadableWidth;
    return SceneKit::Rect(scene, "Controls", &bar, {0, 0, kWidth, height});
}

// The fill of a progress track: a filled image over the whole track, empty at first.
Image& Fill(Scene& scene, Image& track, Color color) {
    Image& fill =
        SceneKit::StretchedPanel(scene, "Fill", &track.object(), color, track.cornerRadius);
    fill.type = Image::Type::Filled;
    fill.fillMethod = Image::FillMethod::Horizontal;
    fill.SetFillAmount(0);
    fill.raycastTarget = false;
    return fill;
}

// A vertical scroll view over `box` whose content (returned) hangs from its top, as wide as the
// view, and grows with a column of its children.
SceneObject& VerticalList(Scene& scene, SceneObject& parent, Box box, RectOffset padding,
                          float spacing) {
    SceneObject& view = SceneKit::Rect(scene, "Scroll", &parent, box);
    view.AddComponent<RectMask2D>();
    auto& scroll = view.AddComponent<ScrollRect>();
    scroll.horizontal = false;
    scroll.vertical = true;
    SceneObject& content = ui::CreateRect(scene, "Content", &view);
    auto& rt = ui::RectOf(content);
    rt.anchorMin = {0, 1};
    rt.anchorMax = {1, 1};
    rt.pivot = {0, 1};
    rt.sizeDelta = {0, 0};
    rt.anchoredPosition = {0, 0};
    scroll.content = &rt;
    auto& column = content.AddComponent<VerticalLayoutGroup>();
    column.spacing = spacing;
    column.padding = padding;
    column.childControlWidth = true;
    column.childForceExpandWidth = true;
    column.childControlHeight = true;
    content.AddComponent<ContentSizeFitter>().verticalFit =
        ContentSizeFitter::FitMode::PreferredSize;
    return content;
}

// The episode row template: a card with the title, the ad badge (hidden until an episode
// marked for ads shows it) and the progress track (hidden until there is progress).
EpisodeItem& EpisodeRow(Scene& scene, SceneObject& parent) {
    const float width = kWidth - 2 * kMargin;
    Image& card = SceneKit::Panel(scene, "EpisodeRow", &parent, {0, 0, width, kRowHeight},
                                  Palette::Surface(), 12);
    SceneObject& row = card.object();
    SceneKit::PreferHeight(row, kRowHeight);
    auto& item = row.AddComponent<EpisodeItem>();
    row.AddComponent<Button>().onClick.AddListener(&item, &EpisodeItem::OnSelect);

    // Chapter titles take a second line when they need one, above the progress track.
    // The row takes the list's width: the badge and the marks keep to its right end.
    Text& title = SceneKit::PinX(
        SceneKit::Label(scene, "Title", &row, {16, 6, width - 152, 36}, "", Palette::Body,
                        Palette::Ink(), Text::Style::Bold, TextAnchor::MiddleLeft),
        Pin::Stretch, width);
    title.maxLines = 2;
    title.ellipsis = true;
    item.titleText = &title;

    Image& ad = SceneKit::PinX(
        SceneKit::Panel(scene, "AdIcon", &row, {width - 60, 13, 44, 22}, Palette::Accent(), 11),
        Pin::Right, width);
    ad.raycastTarget = false;
    SceneKit::StretchedLabel(scene, "Label", &ad.object(), "AD", Palette::Small,
                             Palette::OnAccent(), Text::Style::Bold, TextAnchor::MiddleCenter);
    ad.object().SetActive(false);
    item.adIcon = &ad.object();

    Image& track =
        SceneKit::PinX(SceneKit::Panel(scene, "ProgressPanel", &row,
                                       {16, kRowHeight - 16, width - 32, 5}, Palette::Line(), 2.5f),
                       Pin::Stretch, width);
    track.raycastTarget = false;
    item.progressBar = &Fill(scene, track, Palette::Accent());
    track.object().SetActive(false);

    // "Saved" between the title and the ad badge while the episode's file is on the device.
    Text& onDevice =
        SceneKit::PinX(SceneKit::Label(scene, "OnDevice", &row, {width - 132, 13, 68, 22},
                                       "\xE2\x9C\x93 Saved", Palette::Small, Palette::Muted(),
                                       Text::Style::Normal, TextAnchor::MiddleRight),
                       Pin::Right, width);
    onDevice.object().SetActive(false);
    item.onDeviceMark = &onDevice.object();
    Image& download =
        SceneKit::PinX(SceneKit::Panel(scene, "DownloadPanel", &row, {width - 112, 38, 96, 4},
                                       Palette::Line(), 2.5f),
                       Pin::Right, width);
    download.raycastTarget = false;
    item.downloadBar = &Fill(scene, download, Palette::Accent());
    download.object().SetActive(false);
    return item;
}

void BuildCover(Scene& scene, StoryCoverScreen& cover, ReadingSceneParts& parts) {
    // Everything stands in the readable column, which fills the phone's canvas.
    cover.object().AddComponent<CentredColumn>().maxWidth = kReadableWidth;
    SceneObject& root =
        SceneKit::PinY(SceneKit::Rect(scene, "Column", &cover.object(), {0, 0, kWidth, kHeight}),
                       Pin::Stretch, kHeight);

    // The landscape picture covers a 16:9 frame across the top (on a wider column the frame
    // keeps its height and the picture covers it, cut at the top and bottom).
    Image& frame = SceneKit::PinX(SceneKit::Panel(scene, "CoverFrame", &root,
                                                  {0, 0, kWidth, kPictureHeight}, Palette::Line()),
                                  Pin::Stretch, kWidth);
    frame.object().AddComponent<RectMask2D>();
    SceneObject& picture = SceneKit::Stretched(scene, "Picture", &frame.object());
    auto& image = picture.AddComponent<Image>();
    image.color = Palette::Surface();
    image.preserveAspect = true;
    image.raycastTarget = false;
    auto& fitter = picture.AddComponent<AspectRatioFitter>();
    fitter.aspectMode = AspectRatioFitter::AspectMode::EnvelopeParent;
    fitter.aspectRatio = 16.0f / 9.0f;
    cover.coverImage = &image;

    parts.coverBackButton = &SceneKit::TextButton(scene, "BackButton", &root, {12, 16, 88, 40},
                                                  "\xE2\x86\x90 Back", false);
    parts.coverBackButton->onClick.AddListener(&cover, &StoryCoverScreen::Back);
    parts.shareButton =
        &SceneKit::PinX(SceneKit::TextButton(scene, "ShareButton", &root,
                                             {kWidth - 100, 16, 88, 40}, "Share", false),
                        Pin::Right, kWidth);
    parts.shareButton->onClick.AddListener(&cover, &StoryCoverScreen::Share);

    const float top = kPictureHeight + 16;
    // The name takes two lines when it needs them; the author stands below them.
    constexpr float kNameLines = 56;
    Text& name = SceneKit::PinX(
        SceneKit::Label(
            scene, "StoryName", &root, {kMargin, top, kWidth - 2 * kMargin - 56, kNameLines}, "",
            Palette::ScreenTitle, Palette::Ink(), Text::Style::Bold, TextAnchor::MiddleLeft),
        Pin::Stretch, kWidth);
    name.maxLines = 2;
    name.ellipsis = true;
    cover.storyNameText = &name;
    Text& author = SceneKit::PinX(
        SceneKit::Label(scene, "AuthorName", &root,
                        {kMargin, top + kNameLines + 4, kWidth - 2 * kMargin - 56, 20}, "",
                        Palette::Caption, Palette::Muted()),
        Pin::Stretch, kWidth);
    author.maxLines = 1;
    author.ellipsis = true;
    cover.authorNameText = &author;

    // The wish-list heart: an outline, and over it the filled mark that shows the state.
    Image& like = SceneKit::PinX(
        SceneKit::Panel(scene, "LikeButton", &root, {kWidth - kMargin - 44, top + 6, 44, 44},
                        Palette::Line(), 22),
        Pin::Right, kWidth);
    SceneKit::StretchedLabel(scene, "Outline", &like.object(), "\xE2\x99\xA1", 22, Palette::Ink(),
                             Text::Style::Normal, TextAnchor::MiddleCenter);
    Image& liked =
        SceneKit::StretchedPanel(scene, "LikedFill", &like.object(), Palette::Accent(), 22);
    liked.raycastTarget = false;
    SceneKit::StretchedLabel(scene, "Heart", &liked.object(), "\xE2\x99\xA5", 22,
                             Palette::OnAccent(), Text::Style::Normal, TextAnchor::MiddleCenter);
    liked.object().SetActive(false);
    cover.likedFill = &liked.object();
    parts.likeButton = &like.object().AddComponent<Button>();
    parts.likeButton->onClick.AddListener(&cover, &StoryCoverScreen::AddToLibrary);

    // What the story is: genre, episodes and reading time, then its description, then the
    // button that starts or continues it.
    const float detailsTop = top + kNameLines + 24;
    Text& details = SceneKit::PinX(
        SceneKit::Label(scene, "Details", &root, {kMargin, detailsTop, kWidth - 2 * kMargin, 18},
                        "", Palette::Caption, Palette::Ink()),
        Pin::Stretch, kWidth);
    details.maxLines = 1;
    details.ellipsis = true;
    cover.detailsText = &details;
    constexpr float kDescriptionLines = 36;
    Text& description = SceneKit::PinX(
        SceneKit::Label(scene, "Description", &root,
                        {kMargin, detailsTop + 22, kWidth - 2 * kMargin, kDescriptionLines}, "",
                        Palette::Caption, Palette::Muted()),
        Pin::Stretch, kWidth);
    description.maxLines = 2;
    description.ellipsis = true;
    cover.descriptionText = &description;
    const float startTop = detailsTop + 22 + kDescriptionLines + 8;
    parts.startButton = &SceneKit::PinX(
        SceneKit::TextButton(scene, "StartButton", &root,
                             {kMargin, startTop, kWidth - 2 * kMargin, 40}, "Start", true),
        Pin::Stretch, kWidth);
    parts.startButton->onClick.AddListener(&cover, &StoryCoverScreen::StartReading);
    cover.startText = parts.startButton->object().FindChild("Label")->GetComponent<Text>();

    // "Finished" over the picture's lower left corner once the story is read to the end.
    Image& finished =
        SceneKit::Panel(scene, "FinishedMark", &frame.object(),
                        {kMargin, kPictureHeight - 12 - 28, 104, 28}, Palette::Accent(), 14);
    finished.raycastTarget = false;
    SceneKit::StretchedLabel(scene, "Label", &finished.object(), "\xE2\x9C\x93 Finished",
                             Palette::Caption, Palette::OnAccent(), Text::Style::Bold,
                             TextAnchor::MiddleCenter);
    finished.object().SetActive(false);
    cover.finishedMark = &finished.object();

    const float listTop = startTop + 40 + 14;
    SceneKit::Label(scene, "EpisodesTitle", &root, {kMargin, listTop, 200, 24}, "Episodes",
                    Palette::SectionTitle, Palette::Ink(), Text::Style::Bold);
    parts.downloadStoryButton =
        &SceneKit::PinX(SceneKit::TextButton(scene, "DownloadStoryButton", &root,
                                             {kWidth - kMargin - 168, listTop - 6, 168, 34},
                                             "Download story", false),
                        Pin::Right, kWidth);
    parts.downloadStoryButton->onClick.AddListener(&cover, &StoryCoverScreen::DownloadStory);
    cover.downloadText =
        parts.downloadStoryButton->object().FindChild("Label")->GetComponent<Text>();
    cover.parentContent =
        &VerticalList(scene, root, {0, listTop + 32, kWidth, kHeight - listTop - 32},
                      {kMargin, kMargin, 4, 32}, 10);
    SceneKit::PinY(SceneKit::PinX(*cover.parentContent->parent(), Pin::Stretch, kWidth),
                   Pin::Stretch, kHeight);

    // The row template lies under an inactive holder; its clones go to the list.
    SceneObject& templates = SceneKit::Rect(scene, "Templates", &root, {0, 0, kWidth, kRowHeight});
    templates.SetActive(false);
    EpisodeItem& row = EpisodeRow(scene, templates);
    cover.episodeItemTemplate = &row;
    parts.episodeRowTemplate = &row.object();

    // "Your marks" below the episodes: its title line and a row per bookmark.
    auto& marks = cover.object().AddComponent<StoryMarks>();
    marks.list = cover.parentContent;
    Text& marksTitle = SceneKit::Label(
        scene, "MarksTitle", &templates, {0, 0, kWidth - 2 * kMargin, 36}, "Your marks",
        Palette::SectionTitle, Palette::Ink(), Text::Style::Bold, TextAnchor::LowerLeft);
    SceneKit::PreferHeight(marksTitle.object(), 36);
    marks.titleTemplate = &marksTitle.object();
    Image& markRow = SceneKit::Panel(scene, "MarkRow", &templates, {0, 0, kWidth - 2 * kMargin, 44},
                                     Palette::Surface(), 12);
    SceneKit::PreferHeight(markRow.object(), 44);
    Text& markLabel =
        SceneKit::PinX(SceneKit::Label(scene, "Label", &markRow.object(),
                                       {16, 0, kWidth - 2 * kMargin - 32, 44}, "", Palette::Body,
                                       Palette::Ink(), Text::Style::Normal, TextAnchor::MiddleLeft),
                       Pin::Stretch, kWidth - 2 * kMargin);
    markLabel.maxLines = 1;
    markLabel.ellipsis = true;
    marks.rowTemplate = &markRow.object().AddComponent<Button>();
    cover.marks = &marks;

    // The toast that shows a shared link for a while (desktop).
    Image& toast = SceneKit::PinY(
        SceneKit::PinX(SceneKit::Panel(scene, "ShareToast", &root,
                                       {kMargin, kHeight - 84, kWidth - 2 * kMargin, 60},
                                       Palette::Night(), 14),
                       Pin::Stretch, kWidth),
        Pin::Bottom, kHeight);
    toast.raycastTarget = false;
    Text& toastText = SceneKit::PinX(
        SceneKit::Label(scene, "Text", &toast.object(), {14, 8, kWidth - 2 * kMargin - 28, 44}, "",
                        Palette::Caption, Palette::Paper(), Text::Style::Normal,
                        TextAnchor::MiddleLeft),
        Pin::Stretch, kWidth - 2 * kMargin);
    toastText.maxLines = 2;
    toastText.ellipsis = true;
    toast.object().SetActive(false);
    cover.shareToast = &toastText;
}

// The sideways-lock toggle: a pill whose dot shows when the lock is on.
Toggle& LockToggle(Scene& scene, SceneObject& bar, ReadingScreen& reading) {
    Image& pill =
        SceneKit::Panel(scene, "HscrollToggle", &bar, {60, 8, 150, 40}, Palette::Line(), 20);
    auto& toggle = pill.object().AddComponent<Toggle>();
    Image& box =
        SceneKit::Panel(scene, "Box", &pill.object(), {12, 12, 16, 16}, Palette::Surface(), 8);
    box.raycastTarget = false;
    Image& dot =
        SceneKit::Panel(scene, "Checkmark", &box.object(), {3, 3, 10, 10}, Palette::Accent(), 5);
    dot.raycastTarget = false;
    dot.object().SetActive(false);
    toggle.graphic = &dot.object();
    SceneKit::Label(scene, "Label", &pill.object(), {36, 0, 110, 40}, "Lock sideways",
                    Palette::Caption, Palette::Ink(), Text::Style::Bold, TextAnchor::MiddleLeft);
    Ref<ReadingScreen> screen(&reading);
    toggle.onValueChanged.AddListener([screen](bool) {
        if (screen) screen->OnToggle();
    });
    return toggle;
}

// The palette: one swatch per theme, each its background with a sample and a line of its text
// colour on it.
SceneObject& ColourPalette(Scene& scene, SceneObject& parent, ReadingSceneParts& parts) {
    const float width = kWidth - 2 * kMargin;
    Image& panel =
        SceneKit::PinX(SceneKit::Panel(scene, "ColorPallete", &parent,
                                       {kMargin, kReadingBar + 8, width, 128}, Palette::Line(), 16),
                       Pin::Centre, kWidth);
    SceneKit::Label(scene, "Title", &panel.object(), {16, 10, 200, 18}, "Reading colours",
                    Palette::Caption, Palette::Muted(), Text::Style::Bold);
    const float size = 64, gap = (width - 32 - 4 * size) / 3;
    float left = 16;
    for (const Theme& theme : kThemes) {
        // The mark of the theme in use: an accent ring just outside the swatch.
        Image& mark = SceneKit::Panel(scene, "InUse", &panel.object(),
                                      {left - 3, 29, size + 6, size + 6}, Palette::Accent(), 15);
        mark.raycastTarget = false;
        mark.object().SetActive(false);
        Image& swatch = SceneKit::Panel(scene, theme.name, &panel.object(), {left, 32, size, size},
                                        theme.background, 12);
        SceneKit::Label(scene, "Name", &panel.object(), {left - 8, 100, size + 16, 18}, theme.name,
                        Palette::Caption, Palette::Ink(), Text::Style::Bold,
                        TextAnchor::MiddleCenter);
        auto& item = swatch.object().AddComponent<ColorItem>();
        item.inUseMark = &mark.object();
        item.bgImage = &swatch;
        SceneKit::Label(scene, "Sample", &swatch.object(), {0, 8, size, 30}, "Aa", 20, theme.text,
                        Text::Style::Bold, TextAnchor::MiddleCenter);
        Image& fg =
            SceneKit::Panel(scene, "Text", &swatch.object(), {14, 44, size - 28, 4}, theme.text, 2);
        fg.raycastTarget = false;
        item.fgImage = &fg;
        item.isDefault = theme.isDefault;
        swatch.object().AddComponent<Button>().onClick.AddListener(&item, &ColorItem::OnSelect);
        parts.swatches.push_back(&item);
        left += size + gap;
    }
    panel.object().SetActive(false);
    return panel.object();
}

void BuildReading(Scene& scene, ReadingScreen& reading, ReadingSceneParts& parts) {
    SceneObject& root = reading.object();

    // The pages: the viewer between the top and the bottom bar (in the readable column), the
    // colour overlay above it.
    SceneObject& pageArea = SceneKit::PinX(
        SceneKit::Rect(scene, "PageArea", &root,
                       {0, kReadingBar, kWidth, kHeight - kReadingBar - kBottomSpace}),
        Pin::Stretch, kWidth);
    ui::RectOf(pageArea).SetInsetsY(kReadingBar, kBottomSpace);
    pageArea.AddComponent<CentredColumn>().maxWidth = kReadableWidth;
    reading.pageArea = &ui::RectOf(pageArea);
    SceneObject& pages = SceneKit::Rect(scene, "Pages", &pageArea,
                                        {0, 0, kWidth, kHeight - kReadingBar - kBottomSpace});
    // Behind the pages under a reading colour: the gaps between them invert like their paper.
    Image& backdrop = SceneKit::StretchedPanel(scene, "PageBackdrop", &pages, Color::White());
    backdrop.raycastTarget = false;
    backdrop.object().SetActive(false);
    reading.pageBackdrop = &backdrop;
    SceneObject& viewerObject = SceneKit::Stretched(scene, "PdfViewer", &pages);
    auto& viewer = viewerObject.AddComponent<PdfViewer>();
    viewerObject.SetActive(false);
    reading.pdfViewer = &viewer;
    Image& overlay = SceneKit::StretchedPanel(scene, "ColorOverlay", &pages, Color::White());
    overlay.raycastTarget = false;  // the pages underneath still scroll
    overlay.material().blend = Material::Blend::Difference;
    overlay.material().SetColor("_Color", Color::Black());
    overlay.object().SetActive(false);
    reading.colorOverlay = &overlay.object();

    // The reading position along the bottom edge.
    Image& track = SceneKit::PinY(
        SceneKit::PinX(SceneKit::Panel(scene, "ReadingProgress", &root,
                                       {0, kHeight - kProgressHeight, kWidth, kProgressHeight},
                                       Palette::Line()),
                       Pin::Stretch, kWidth),
        Pin::Bottom, kHeight);
    track.raycastTarget = false;
    reading.readingProgress = &Fill(scene, track, Palette::Accent());
    reading.themedBars.push_back(&Themed(track.object()));

    // The top bar: its controls in the pages' column, so that they stay beside the pages.
    Image& bar = SceneKit::PinX(
        SceneKit::Panel(scene, "TopBar", &root, {0, 0, kWidth, kReadingBar}, Palette::Paper()),
        Pin::Stretch, kWidth);
    reading.themedBars.push_back(&Themed(bar.object()));
    SceneObject& top = BarColumn(scene, bar.object(), kReadingBar);
    // Back as a round arrow pill, so that the contents and search buttons find room on a phone.
    parts.readingBackButton =
        &SceneKit::TextButton(scene, "BackButton", &top, {12, 8, 40, 40}, "\xE2\x86\x90", false);
    parts.readingBackButton->onClick.AddListener(&reading, &ReadingScreen::Back);
    parts.hscrollToggle = &LockToggle(scene, top, reading);
    reading.Hscroll = parts.hscrollToggle;
    // Round pills at the right: contents, search, bookmark and the reading colours ("Aa").
    struct BarControl {
        const char* name;
        const char* label;
        float width;
        Button** wired;
        void (ReadingScreen::*action)();
    };
    const BarControl controls[] = {
        {"ContentsButton", "\xE2\x98\xB0", 36, &parts.contentsButton, &ReadingScreen::OnContents},
        // The magnifier comes from the monospaced face: the sans face lacks it.
        {"SearchButton", "\xE2\x8C\x95", 36, &parts.searchButton, &ReadingScreen::OpenSearch},
        {"BookmarkButton", ReadingScreen::kBookmarkOff, 36, &parts.bookmarkButton,
         &ReadingScreen::ToggleBookmark},
        {"ColorsButton", "Aa", 44, &parts.paletteButton, &ReadingScreen::OnColorChange}};
    float right = kWidth - 12;
    for (const BarControl& control : controls) right -= control.width + 4;
    right += 4;
    for (const BarControl& control : controls) {
        const float width = control.width;
        Button& button =
            SceneKit::PinX(SceneKit::TextButton(scene, control.name, &top, {right, 8, width, 40},
                                                control.label, false),
                           Pin::Right, kWidth);
        button.onClick.AddListener(&reading, control.action);
        *control.wired = &button;
        right += width + 4;
    }
    parts.searchButton->object().GetComponentsInChildren<Text>().at(0)->fontSize = 26;
    reading.bookmarkLabel = parts.bookmarkButton->object().GetComponentsInChildren<Text>().at(0);
    reading.bookmarkLabel->fontSize = 20;

    // The bottom bar above the reading position: the zoom pills, the page indicator and Share,
    // and on the last page "Next episode" above them (the bar grows, the pages give way).
    Image& bottomBar = SceneKit::PinX(
        SceneKit::Panel(scene, "BottomBar", &root, {0, kHeight - kBottomSpace, kWidth, kBottomBar},
                        Palette::Paper()),
        Pin::Stretch, kWidth);
    ui::RectOf(bottomBar.object()).PlaceOnBottom(kProgressHeight, kBottomBar);
    reading.themedBars.push_back(&Themed(bottomBar.object()));
    reading.bottomBar = &ui::RectOf(bottomBar.object());
    reading.endControlRoom = kEndControlRoom;
    SceneObject& bottom = BarColumn(scene, bottomBar.object(), kBottomBar);

    Button& next =
        SceneKit::PinX(SceneKit::TextButton(scene, "EndButton", &bottom, {12, 8, kWidth - 24, 40},
                                            "Next episode", true),
                       Pin::Stretch, kWidth);
    next.onClick.AddListener(&reading, &ReadingScreen::OnEndControl);
    next.object().SetActive(false);
    reading.endControl = &next.object();
    reading.endLabel = next.object().GetComponentsInChildren<Text>().at(0);
    parts.endButton = &next;

    // Zoom: out, in, the width fitted, the whole page; the page indicator; Share at the right.
    struct ZoomControl {
        const char* name;
        const char* label;
        float width;
        void (ReadingScreen::*action)();
    };
    const ZoomControl zooms[] = {{"ZoomOutButton", "\xE2\x88\x92", 36, &ReadingScreen::ZoomOut},
                                 {"ZoomInButton", "+", 36, &ReadingScreen::ZoomIn},
                                 {"FitWidthButton", "Width", 60, &ReadingScreen::FitWidth},
                                 {"FitPageButton", "Page", 56, &ReadingScreen::FitPage}};
    float zoomLeft = 12;
    for (const ZoomControl& z : zooms) {
        Button& button = SceneKit::TextButton(scene, z.name, &bottom, {zoomLeft, 8, z.width, 40},
                                              z.label, false);
        ui::RectOf(button.object()).PlaceOnBottom(8, 40);
        button.onClick.AddListener(&reading, z.action);
        zoomLeft += z.width + 6;
    }
    Image& indicator = SceneKit::Panel(scene, "PageIndicator", &bottom, {zoomLeft, 14, 64, 28},
                                       Palette::Line(), 14);
    ui::RectOf(indicator.object()).PlaceOnBottom(14, 28);
    indicator.raycastTarget = false;
    reading.pageIndicator =
        &SceneKit::StretchedLabel(scene, "Text", &indicator.object(), "", Palette::Caption,
                                  Palette::Ink(), Text::Style::Bold, TextAnchor::MiddleCenter);
    parts.readingShareButton =
        &SceneKit::PinX(SceneKit::TextButton(scene, "ShareButton", &bottom,
                                             {kWidth - 12 - 88, 8, 88, 40}, "Share", false),
                        Pin::Right, kWidth);
    ui::RectOf(parts.readingShareButton->object()).PlaceOnBottom(8, 40);
    parts.readingShareButton->onClick.AddListener(&reading, &ReadingScreen::Share);

    // The toast of a shared link, over the pages just above the bottom bar.
    Image& toast = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Panel(scene, "ShareToast", &root,
                            {kMargin, kHeight - kBottomSpace - 68, kWidth - 2 * kMargin, 60},
                            Palette::Night(), 14),
            Pin::Centre, kWidth),
        Pin::Bottom, kHeight);
    toast.raycastTarget = false;
    Text& toastText = SceneKit::Label(
        scene, "Text", &toast.object(), {14, 8, kWidth - 2 * kMargin - 28, 44}, "",
        Palette::Caption, Palette::Paper(), Text::Style::Normal, TextAnchor::MiddleLeft);
    toastText.maxLines = 2;
    toastText.ellipsis = true;
    toast.object().SetActive(false);
    reading.shareToast = &toastText;

    const ReadingTools tools = BuildReadingTools(
        scene, root, viewer, kReadingBar, kHeight - kReadingBar - kBottomSpace, kReadableWidth);
    reading.contents = tools.contents;
    reading.search = tools.search;
    parts.searchCloseButton = tools.searchCloseButton;
    parts.searchPreviousButton = tools.searchPreviousButton;
    parts.searchNextButton = tools.searchNextButton;
    reading.themedBars.push_back(&Themed(*tools.searchBar));

    reading.colorPallete = &ColourPalette(scene, root, parts);
    // The panel takes the reading colours too; its swatches keep their own.
    BarTheme& paletteTheme = Themed(*reading.colorPallete);
    for (ColorItem* swatch : parts.swatches) paletteTheme.keep.emplace_back(&swatch->object());
    reading.themedBars.push_back(&paletteTheme);

    // The loading overlay over the pages area, with the download's bar.
    Image& loading = SceneKit::PinY(
        SceneKit::PinX(
            SceneKit::Panel(scene, "LoadingScreen", &root,
                            {0, kReadingBar, kWidth, kHeight - kReadingBar}, Palette::Paper()),
            Pin::Stretch, kWidth),
        Pin::Stretch, kHeight);
    // Its message, bar and Retry keep to its middle.
    const float loadingHeight = kHeight - kReadingBar;
    reading.loadingText = &SceneKit::PinY(
        SceneKit::PinX(SceneKit::Label(scene, "Text", &loading.object(), {0, 330, kWidth, 24},
                                       "Opening the episode", Palette::Body, Palette::Muted(),
                                       Text::Style::Normal, TextAnchor::MiddleCenter),
                       Pin::Stretch, kWidth),
        Pin::Centre, loadingHeight);
    // After a failed download: what failed, and a control to try again.
    Text& failure = SceneKit::PinX(
        SceneKit::Label(scene, "Failure", &loading.object(),
                        {kMargin * 2, 388, kWidth - 4 * kMargin, 60}, "", Palette::Caption,
                        Palette::Muted(), Text::Style::Normal, TextAnchor::UpperCenter),
        Pin::Centre, kWidth);
    SceneKit::PinY(failure, Pin::Centre, loadingHeight);
    failure.maxLines = 3;
    failure.ellipsis = true;
    failure.object().SetActive(false);
    reading.failureText = &failure;
    Button& retry =
        SceneKit::PinX(SceneKit::TextButton(scene, "RetryButton", &loading.object(),
                                            {(kWidth - 140) / 2, 456, 140, 44}, "Retry", true),
                       Pin::Centre, kWidth);
    SceneKit::PinY(retry, Pin::Centre, loadingHeight);
    retry.onClick.AddListener(&reading, &ReadingScreen::Retry);
    retry.object().SetActive(false);
    reading.retryButton = &retry.object();
    parts.retryButton = &retry;
    Image& download = SceneKit::PinX(SceneKit::Panel(scene, "DownloadTrack", &loading.object(),
                                                     {95, 366, 200, 6}, Palette::Line(), 3),
                                     Pin::Centre, kWidth);
    SceneKit::PinY(download, Pin::Centre, loadingHeight);
    download.raycastTarget = false;
    reading.loadingProgressImage = &Fill(scene, download, Palette::Accent());
    loading.object().SetActive(false);
    reading.loadingScreen = &loading.object();

    // The screen's own background, beside the pages' column on a wide canvas, takes the theme
    // too (its parts have their own themes or colours).
    BarTheme& background = Themed(root);
    for (SceneObject* part : root.LiveChildren()) background.keep.emplace_back(part);
    reading.themedBars.push_back(&background);
}

}  // namespace

ReadingSceneParts BuildReadingScenes(Scene& scene, StoryCoverScreen& cover,
                                     ReadingScreen& reading) {
    ReadingSceneParts parts;
    BuildCover(scene, cover, parts);
    BuildReading(scene, reading, parts);
    return parts;
}

}  // namespace kavlo
