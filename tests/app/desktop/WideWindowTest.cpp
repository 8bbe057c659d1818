#include <gtest/gtest.h>

#include <map>

#include "app/desktop/DesktopRun.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/ReadingStatsChart.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/StorySearch.h"
#include "app/util/Convert.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutPass.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "render/CanvasViewport.h"

namespace kavlo {
namespace {

using test::DesktopRun;
using test::Near;
using test::ReadingRun;

constexpr uint32_t kAccent = 0xC2410C;
constexpr float kPhoneWidth = Canvas::kReferenceWidth;
constexpr float kReadable = 640;  // the cover's and the pages' column

// What a 1920 x 1080 window shows: a canvas of its size, drawn at 1x.
Vector2 WideCanvas() {
    return CanvasViewport::CanvasFor({kPhoneWidth, Canvas::kReferenceHeight}, 1920, 1080);
}

DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

// Twelve stories in two home lists and a grid.
void Catalogue(DesktopRun& run) {
    std::vector<std::string> ids;
    for (int i = 1; i <= 12; ++i) {
        ids.push_back("s" + std::to_string(i));
        run.catalogue.Story(ids.back());
    }
    run.catalogue.Section("new", Value(int64_t{1}), ids);
    run.catalogue.Section("more", Value(int64_t{2}), ids);
    run.catalogue.Section("grid", Value(int64_t{3}), ids, Value("grid"));
}

// A width change lays out everything again: a full layout pass after the frames that followed it
// moves nothing on the screens' canvas.
void ExpectTheFramesLaidOutEverything(DesktopRun& run) {
    SceneObject& canvas = run.app.screens->object();
    const uint64_t afterFrames = LayoutPass::Fingerprint(canvas);
    for (int pass = 0; pass < 3; ++pass) LayoutPass::Run(canvas);
    EXPECT_EQ(LayoutPass::Fingerprint(canvas), afterFrames);
}

Rect WorldOf(const SceneObject& object) {
    return object.GetComponent<RectTransform>()->WorldRect();
}

StoryListViewer& Section(DesktopRun& run, size_t index) {
    return *run.home().list.at(index)->GetComponent<StoryListViewer>();
}

// The tiles of a sideways list that lie wholly inside its visible strip.
int TilesShown(const StoryListViewer& list) {
    auto* scroll = list.parentContent->GetComponentInParent<ScrollRect>();
    const Rect view = scroll->ViewportRect()->WorldRect();
    int shown = 0;
    for (const auto& tile : list.storyItems) {
        if (!tile || !tile->object().activeInHierarchy()) continue;
        const Rect r = WorldOf(tile->object());
        if (r.x >= view.x - 0.5f && r.xMax() <= view.xMax() + 0.5f) ++shown;
    }
    return shown;
}

// The most tiles of a grid that stand in one row.
int WidestRow(const StoryListViewer& grid) {
    std::map<int, int> rows;
    for (const auto& tile : grid.storyItems)
        if (tile && tile->object().activeInHierarchy())
            ++rows[static_cast<int>(std::lround(WorldOf(tile->object()).y))];
    int widest = 0;
    for (const auto& [y, count] : rows) widest = std::max(widest, count);
    return widest;
}

bool Overlap(const Rect& a, const Rect& b) {
    const Rect both = a.Intersect(b);
    return both.width > 0.5f && both.height > 0.5f;
}

// The active controls under `root` lie on the canvas, whole, and none covers another.
void ExpectControlsOnTheCanvasApart(SceneObject& root, float width) {
    std::vector<std::pair<std::string, Rect>> controls;
    for (Button* button : root.GetComponentsInChildren<Button>(false)) {
        const Rect r = WorldOf(button->object());
        EXPECT_GE(r.x, -0.5f) << button->object().name();
        EXPECT_LE(r.xMax(), width + 0.5f) << button->object().name();
        for (const auto& [name, other] : controls)
            EXPECT_FALSE(Overlap(r, other)) << button->object().name() << " over " << name;
        controls.emplace_back(button->object().name(), r);
    }
    EXPECT_FALSE(controls.empty());
}

TEST(WideWindow, HomeListsShowMoreTilesGridsTakeMoreColumnsAndAResizeLaysEverythingOutAgain) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    StoryListViewer& list = Section(run, 0);
    StoryListViewer& grid = Section(run, 2);
    const int phoneTiles = TilesShown(list);
    EXPECT_EQ(phoneTiles, 3);
    EXPECT_EQ(WidestRow(grid), 3);
    SceneObject* const kept[] = {&run.app.profileButton->object(), &list.storyItems[2]->object(),
                                 &grid.storyItems[4]->object(), run.home().parentContent.get()};
    std::vector<Rect> phone;
    for (SceneObject* object : kept) phone.push_back(WorldOf(*object));

    const Vector2 canvas = WideCanvas();
    const float wide = canvas.x;
    EXPECT_EQ(canvas, (Vector2{1920, 1080}));
    run.Resize(canvas);
    ExpectTheFramesLaidOutEverything(run);
    // 16 + 12 x 112 + 11 x 12 = 1492 points: the whole list is in view; the grid has room for
    // 15 a row, so its twelve stand in one.
    EXPECT_EQ(TilesShown(list), 12);
    EXPECT_EQ(TilesShown(Section(run, 1)), 12);
    EXPECT_EQ(WidestRow(grid), 12);
    EXPECT_FLOAT_EQ(WorldOf(run.app.profileButton->object()).xMax(), wide - 16);
    EXPECT_FLOAT_EQ(WorldOf(*run.app.view).width, wide);
    EXPECT_FLOAT_EQ(WorldOf(*run.app.view).height, canvas.y - 56);  // below the home's bar
    ExpectControlsOnTheCanvasApart(run.home().object(), wide);
    for (float scale : {1.0f, 2.0f}) {
        run.Draw("wide-home", scale);
        EXPECT_EQ(run.renderer->width(), static_cast<int>(wide * scale));
    }
    // A prompt made from its template after the change is as wide, its card in the middle.
    SceneObject& prompt = run.p.scene->Clone(*run.app.ratePopupTemplate, nullptr);
    run.Frames(1);
    EXPECT_FLOAT_EQ(WorldOf(prompt).width, wide);
    const Rect card = WorldOf(*prompt.FindChild("Card"));
    EXPECT_FLOAT_EQ(card.x + card.width / 2, wide / 2);
    EXPECT_FLOAT_EQ(card.y + card.height / 2, canvas.y / 2);
    ExpectControlsOnTheCanvasApart(prompt, wide);
    run.p.scene->Destroy(prompt);
    run.Frames(1);

    // Back to the phone's canvas: everything where it was.
    run.Resize({kPhoneWidth, Canvas::kReferenceHeight});
    ExpectTheFramesLaidOutEverything(run);
    for (size_t i = 0; i < std::size(kept); ++i) {
        SCOPED_TRACE(kept[i]->name());
        const Rect now = WorldOf(*kept[i]);
        EXPECT_FLOAT_EQ(now.x, phone[i].x);
        EXPECT_FLOAT_EQ(now.y, phone[i].y);
        EXPECT_FLOAT_EQ(now.width, phone[i].width);
        EXPECT_FLOAT_EQ(now.height, phone[i].height);
    }
    EXPECT_EQ(TilesShown(list), phoneTiles);
}

// The home bar's buttons stand 6 points apart from the right margin inwards, with no hole where
// the rating button is hidden, on the phone and in the wide window.
TEST(WideWindow, TheHomeBarsButtonsCloseUpAroundAHiddenRatingButton) {
    for (const bool rating : {false, true}) {
        SCOPED_TRACE(rating ? "rating shown" : "rating hidden");
        DesktopRun run;
        DocumentMap settings = QuietSettings();
        settings["rating_button"] = Value(rating);
        run.catalogue.Settings(settings);
        Catalogue(run);
        run.Start();
        run.Settle();
        ASSERT_EQ(run.home().rateBtn->activeSelf(), rating);
        for (const Vector2 canvas :
             {Vector2{kPhoneWidth, Canvas::kReferenceHeight}, WideCanvas()}) {
            SCOPED_TRACE(canvas.x);
            run.Resize(canvas);
            std::vector<SceneObject*> shown = {&run.app.homeSearchButton->object()};
            if (rating) shown.push_back(run.home().rateBtn.get());
            shown.push_back(&run.app.libraryButton->object());
            shown.push_back(&run.app.profileButton->object());
            EXPECT_FLOAT_EQ(WorldOf(*shown.back()).xMax(), canvas.x - 16);
            for (size_t i = 1; i < shown.size(); ++i)
                EXPECT_FLOAT_EQ(WorldOf(*shown[i]).x - WorldOf(*shown[i - 1]).xMax(), 6)
                    << shown[i - 1]->name() << " to " << shown[i]->name();
        }
    }
}

TEST(WideWindow, AClickThroughTheWindowOpensTheTileUnderItAndTheLibraryAndCoverUseTheWidth) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    const Vector2 canvas = WideCanvas();
    const float wide = canvas.x;
    run.Resize(canvas);

    // The library's grid takes as many columns as fit.
    run.app.libraryButton->Click();
    run.Settle();
    run.Frames(10);
    LibraryScreen& library = *run.app.libraryScreen;
    ASSERT_TRUE(library.object().activeSelf());
    EXPECT_EQ(WidestRow(*library.storyListViewer), 12);
    ExpectControlsOnTheCanvasApart(library.object(), wide);
    // The title reaches the Search button at the bar's right end.
    EXPECT_FLOAT_EQ(WorldOf(library.storyListViewer->titleText->object()).xMax(), wide - 16 - 84);
    for (float scale : {1.0f, 2.0f}) run.Draw("wide-library", scale);
    run.Press(Key::Escape);
    ASSERT_FALSE(library.object().activeSelf());

    // A window of 1920 x 1080 shows the whole canvas at a pixel a point, without bars; a click at
    // the last tile's place in the window opens that story.
    const CanvasViewport viewport = CanvasViewport::Fit(canvas, 1920, 1080, 1920, 1080);
    EXPECT_FLOAT_EQ(viewport.scale, 1);
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    StoryItem& last = *Section(run, 0).storyItems.at(11);
    const Vector2 centre = ui::CenterOf(last.object());
    ASSERT_GT(centre.x, kPhoneWidth) << "a tile the phone's canvas has no room for";
    const Vector2 window = viewport.WorldToWindow(centre);
    EXPECT_NEAR(window.x, centre.x, 0.01f);
    EXPECT_NEAR(window.y, canvas.y - centre.y, 0.01f);
    ASSERT_TRUE(run.pointer.Click(viewport.WindowToWorld(window)));
    run.Settle();
    run.Frames(2);
    ASSERT_TRUE(run.cover().object().activeSelf());
    EXPECT_EQ(Convert::ToString(run.cover().currentStory.At("id")), "s12");

    // The cover's content stands in a centred column of the readable width.
    SceneObject& column = ReadingRun::Child(run.cover().object(), {"Column"});
    const Rect c = WorldOf(column);
    EXPECT_FLOAT_EQ(c.width, kReadable);
    EXPECT_FLOAT_EQ(c.x, (wide - kReadable) / 2);
    EXPECT_FLOAT_EQ(WorldOf(run.CoverButton("BackButton").object()).x, c.x + 12);
    EXPECT_FLOAT_EQ(WorldOf(run.CoverButton("ShareButton").object()).xMax(), c.xMax() - 12);
    ASSERT_FALSE(run.cover().episodeItems.empty());
    const Rect row = WorldOf(run.cover().episodeItems[0]->object());
    EXPECT_FLOAT_EQ(row.x, c.x + 16);
    EXPECT_FLOAT_EQ(row.width, kReadable - 32);
    ExpectControlsOnTheCanvasApart(column, wide);
    for (float scale : {1.0f, 2.0f}) run.Draw("wide-cover", scale);
}

TEST(WideWindow, TheFocusRingReachesTilesBeyondThePhonesWidthAndZoomWorksOnTheCentredPages) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    Catalogue(run);
    run.Start();
    const Vector2 canvas = WideCanvas();
    const float wide = canvas.x;
    run.Resize(canvas);

    // The bar's four buttons, then the tiles: the twelfth is in view without scrolling.
    run.Press(Key::Tab, 4 + 11);
    SceneObject* focused = run.keyboard().Focused();
    ASSERT_NE(focused, nullptr);
    StoryItem* tile = focused->GetComponent<StoryItem>();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->StoryID, "s12");
    EXPECT_FLOAT_EQ(ui::RectOf(*Section(run, 0).parentContent).anchoredPosition.x, 0);
    run.Settle();
    for (float scale : {1.0f, 2.0f}) {
        run.Draw("wide-focus-ring", scale);
        const Vector2 at = DesktopRun::TopLeft(tile->object());
        const float height = ui::RectOf(tile->object()).rect().height;
        EXPECT_TRUE(Near(run.PixelAt(at.x - 1.5f, at.y + height / 2), kAccent)) << scale;
        EXPECT_FALSE(Near(run.PixelAt(at.x - 8, at.y + height / 2), kAccent)) << scale;
    }

    // The pages stand in the readable column; zoomed, they are rendered at the zoomed width and
    // move sideways inside it.
    run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    run.Frames(2);
    PdfViewer& viewer = run.viewer();
    const Rect view = WorldOf(viewer.object());
    EXPECT_FLOAT_EQ(view.width, kReadable);
    EXPECT_FLOAT_EQ(view.x, (wide - kReadable) / 2);
    ExpectControlsOnTheCanvasApart(run.reading().object(), wide);
    const auto renderedWidth = [&] {
        Image* page = viewer.PageImage(viewer.CurrentPageIndex());
        return page && page->sprite && page->sprite->texture ? page->sprite->texture->Width() : 0;
    };
    const auto waitForWidth = [&](int width) {
        for (int i = 0; i < 600 && renderedWidth() != width; ++i) {
            run.Frames(1);
            run.p.tasks.WaitForActivity(std::chrono::milliseconds(2));
        }
        return renderedWidth();
    };
    const int plain = static_cast<int>(std::lround(kReadable * PdfViewer::pixelsPerPoint));
    EXPECT_EQ(waitForWidth(plain), plain);
    run.Press(Key::ZoomIn, 2);
    EXPECT_FLOAT_EQ(viewer.Zoom(), 1.5625f);
    const int zoomed =
        static_cast<int>(std::lround(kReadable * 1.5625f * PdfViewer::pixelsPerPoint));
    EXPECT_EQ(waitForWidth(zoomed), zoomed);
    RectTransform& pages = *viewer.ScrollView()->content;
    const float x = pages.anchoredPosition.x;
    ASSERT_TRUE(run.pointer.WheelSideways(ui::CenterOf(viewer.object()), -2));
    EXPECT_LT(pages.anchoredPosition.x, x) << "moved sideways";
    for (float scale : {1.0f, 2.0f}) run.Draw("wide-zoomed-page", scale);
}

// The search, the story page, the library's choices and the profile's shelves, drawn at the
// phone's size and in a 1920 x 1080 window: every control inside the canvas and apart, the
// search results taking as many columns as fit.
TEST(WideWindow, TheSearchAndTheStoryPageFitThePhoneAndTheWideWindow) {
    for (const Vector2 canvas : {Vector2{kPhoneWidth, Canvas::kReferenceHeight}, WideCanvas()}) {
        const std::string size = canvas.x > kPhoneWidth ? "wide" : "phone";
        SCOPED_TRACE(size);
        DesktopRun run;
        run.catalogue.Settings(QuietSettings());
        Catalogue(run);
        ASSERT_TRUE(run.catalogue.store
                        ->Update("stories/s3", DocumentMap{{"genre", Value("Mystery")},
                                                           {"description",
                                                            Value("Three friends, one summer and a "
                                                                  "house by the lake that keeps "
                                                                  "its secrets.")}})
                        .Ok());
        run.profile().SaveProgress("s3", "s3-e1", 9, 10);
        run.profile().SaveProgress("s3", "s3-e2", 3, 10);
        for (const char* e : {"s5-e1", "s5-e2", "s5-e3"})
            run.profile().SaveProgress("s5", e, 9, 10);
        run.Start();
        run.Resize(canvas);

        StorySearch& search = *run.home().search;
        search.Open();
        run.Frames(1);
        search.field->SetText("story");
        run.Settle();
        run.Frames(2);
        ASSERT_EQ(search.results->storyItems.size(), 12u);
        ExpectControlsOnTheCanvasApart(*search.panel, canvas.x);
        EXPECT_EQ(WidestRow(*search.results), canvas.x > kPhoneWidth ? 12 : 3);
        run.Draw(size + "-search", 1);
        search.field->SetText("nothing like it");
        run.Settle();
        run.Draw(size + "-search-none", 1);
        search.Close();
        run.Frames(1);

        run.app.libraryButton->Click();
        run.Settle();
        LibraryScreen& library = *run.app.libraryScreen;
        library.NextFilter();  // not started
        library.NextFilter();  // in progress
        run.Settle();
        run.Frames(2);
        ExpectControlsOnTheCanvasApart(library.object(), canvas.x);
        run.Draw(size + "-library-in-progress", 1);
        library.Back();
        run.Frames(1);

        run.cover().SetData(*Section(run, 0).storyItems.at(2)->storyData);
        run.Settle();
        run.Frames(2);
        ExpectControlsOnTheCanvasApart(run.cover().object(), canvas.x);
        EXPECT_EQ(run.cover().startText->text, "Continue");
        run.Draw(size + "-cover", 1);
        run.cover().SetData(*Section(run, 0).storyItems.at(4)->storyData);
        run.Settle();
        run.Frames(2);
        EXPECT_TRUE(run.cover().finishedMark->activeInHierarchy());
        run.Draw(size + "-cover-finished", 1);
        run.cover().Back();
        run.Frames(1);

        run.app.profileButton->Click();
        run.Settle();
        run.Frames(2);
        ExpectControlsOnTheCanvasApart(run.app.profileScreen->object(), canvas.x);
        run.Draw(size + "-profile-finished", 1);
    }
}

// The profile's reading statistics at the phone's size and in a 1920 x 1080 window: this week's
// bars as tall as the minutes read (the longest day full height, today in the accent colour,
// days without reading a thin line), the week's time and the totals.
TEST(WideWindow, TheReadingChartShowsThisWeekAtBothSizes) {
    const ReadingStats::Day wednesday = ReadingStats::ParseDate("2027-01-06");
    for (const Vector2 canvas : {Vector2{kPhoneWidth, Canvas::kReferenceHeight}, WideCanvas()}) {
        const std::string size = canvas.x > kPhoneWidth ? "wide" : "phone";
        SCOPED_TRACE(size);
        DesktopRun run;
        run.catalogue.Settings(QuietSettings());
        Catalogue(run);
        ReadingStats stats;
        stats.AddSeconds(wednesday - 9, 3600);  // the week before: not on the chart
        stats.AddSeconds(wednesday - 2, 20 * 60);
        stats.AddSeconds(wednesday - 1, 40 * 60);
        stats.AddSeconds(wednesday, 10 * 60);
        for (int i = 0; i < 34; ++i) stats.AddPage(wednesday - i % 2);
        stats.AddEpisodeFinished(wednesday);
        stats.AddEpisodeFinished(wednesday);
        stats.AddStoryFinished(wednesday - 1);
        ASSERT_TRUE(stats.Save(run.p.prefs.get()).Stored());
        run.Start();
        run.app.profileScreen->today = [wednesday] { return wednesday; };
        run.Resize(canvas);
        run.app.profileButton->Click();
        run.Settle();
        run.Frames(2);

        ReadingStatsChart& chart = *run.app.profileScreen->statsChart;
        ASSERT_EQ(chart.bars.size(), 7u);
        const auto height = [&chart](int day) { return WorldOf(chart.bars[day]->object()).height; };
        EXPECT_NEAR(height(0), 20 * chart.barMaxHeight / 40, 0.5f) << "Monday";
        EXPECT_NEAR(height(1), chart.barMaxHeight, 0.5f) << "Tuesday, the longest";
        EXPECT_NEAR(height(2), 10 * chart.barMaxHeight / 40, 0.5f) << "today";
        for (int day : {3, 4, 5, 6}) EXPECT_NEAR(height(day), 2, 0.5f) << day;
        EXPECT_NEAR(WorldOf(chart.bars[0]->object()).y, WorldOf(chart.bars[1]->object()).y, 0.5f)
            << "the bars stand on one line";
        EXPECT_EQ(chart.minuteLabels[1]->text, "40");
        EXPECT_EQ(chart.minuteLabels[4]->text, "");
        EXPECT_EQ(chart.weekText->text, "This week: 1 h 10 min");
        EXPECT_EQ(chart.totalsText->text,
                  "34 pages turned · 2 episodes finished · 1 story finished\n3 days in a row");
        EXPECT_TRUE(WorldOf(chart.object()).xMax() <= canvas.x + 0.5f);
        run.Draw(size + "-reading-chart", 1);
        const Vector2 today = DesktopRun::TopLeft(chart.bars[2]->object());
        const auto pixel = run.PixelAt(today.x + 5, today.y + 5);
        EXPECT_EQ((pixel.r << 16) | (pixel.g << 8) | pixel.b, kAccent) << "today's bar";
        const Vector2 tuesday = DesktopRun::TopLeft(chart.bars[1]->object());
        const auto other = run.PixelAt(tuesday.x + 5, tuesday.y + 5);
        EXPECT_NE((other.r << 16) | (other.g << 8) | other.b, kAccent) << "another day's bar";
    }
}

}  // namespace
}  // namespace kavlo
