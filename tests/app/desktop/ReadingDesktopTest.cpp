/*
 * Drives the whole app through DesktopRun and checks what a reader sees on the reading screen, the
 * story cover and the home screen. Most tests write settings and stories into the run's catalogue,
 * call Start, open an episode row or take a tile, then act by taps, keys or direct calls. Settle
 * or Frames runs between an action and the checks that depend on its work. Checks read scene
 * objects, world rectangles, logged events, stored progress and drawn pixels. Catalogue content
 * belongs before Start, since a later change shows only after the screen is given its data again.
 */
#include <gtest/gtest.h>

#include "app/desktop/DesktopRun.h"
#include "app/ui/ColorItem.h"
#include "app/ui/EpisodeItem.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Convert.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace kavlo {
namespace {

using test::DesktopRun;
using test::Ev;
using test::Near;
using test::ReadingRun;

// Turns off the three ad settings so that no ad step comes between a tap and its result. The map
// is returned by value, so a test can change its own copy, as the cover test does to turn
// episode_unlockAd back on.
DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

TEST(ReadingOnTheDesktop, AFailedDownloadShowsWhatFailedAndRetryOpensTheFileOnceItIsThere) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    run.OpenRow(story, 0);  // the bucket holds no file for it
    ReadingScreen& reading = run.reading();
    // The loading screen doubles as the failure display: it stays up, its texts change and the
    // retry button appears. The test stops here if it is gone, because the checks below would then
    // mean nothing.
    ASSERT_TRUE(reading.loadingScreen->activeSelf());
    EXPECT_EQ(reading.loadingText->text, "The episode could not be downloaded");
    EXPECT_TRUE(reading.failureText->object().activeSelf());
    EXPECT_EQ(reading.failureText->text, "This episode is not on the server yet.")
        << "plain words, no address";
    // The progress image's parent is checked rather than the image itself, because hiding only the
    // image would leave its empty surround on the screen.
    EXPECT_FALSE(reading.loadingProgressImage->object().parent()->activeSelf())
        << "no empty download bar";
    ASSERT_TRUE(reading.retryButton->activeSelf());
    for (float scale : {1.0f, 2.0f}) run.Draw("download-failed", scale);

    // Retry while the file is still missing fails the same way.
    run.Tap(*reading.retryButton);
    run.Settle();
    EXPECT_TRUE(reading.retryButton->activeSelf());
    EXPECT_FALSE(reading.DocumentLoaded());

    // Taken after the opening and the first failed retry, so the empty list expected below covers
    // the successful retry alone.
    const size_t mark = run.EventMark();
    run.PutEpisodePdf(run.EpisodeFile("s", 1), 3);
    run.Tap(*reading.retryButton);
    // These three checks come before Settle on purpose: they describe the state while the retry is
    // under way, and once it has finished the loading screen is hidden.
    EXPECT_FALSE(reading.retryButton->activeSelf()) << "trying again";
    EXPECT_EQ(reading.loadingText->text, "Opening the episode");
    EXPECT_TRUE(reading.loadingProgressImage->object().parent()->activeSelf());
    run.Settle();
    run.Frames(2);
    EXPECT_TRUE(reading.DocumentLoaded());
    EXPECT_FALSE(reading.loadingScreen->activeSelf());
    EXPECT_EQ(run.viewer().PageCount(), 3);
    EXPECT_TRUE(run.EventsSince(mark).empty()) << "the start was logged once, at the opening";
    for (float scale : {1.0f, 2.0f}) run.Draw("download-retried", scale);
}

TEST(ReadingOnTheDesktop, TheEndOfAnEpisodeLeadsToTheNextEpisodesFirstPageThenBackToTheStory) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 2);
    run.PutCachedPdf(run.EpisodeFile("s", 1), 2);
    run.PutCachedPdf(run.EpisodeFile("s", 2), 3);
    run.OpenRow(story, 0);
    run.Frames(2);
    ReadingScreen& reading = run.reading();
    EXPECT_FALSE(reading.endControl->activeSelf()) << "not before the last page";
    // Page indexes count from 0, so index 1 is the last page of the two-page first episode, and
    // index 2 further down is the last of the three-page second one.
    run.viewer().GoToPage(1);
    run.Frames(2);
    ASSERT_TRUE(reading.endControl->activeSelf());
    EXPECT_EQ(reading.endLabel->text, "Next episode");
    for (float scale : {1.0f, 2.0f}) run.Draw("end-of-episode", scale);

    const size_t mark = run.EventMark();
    run.Tap(*reading.endControl);
    run.Settle();
    run.Frames(2);
    // The first episode is saved and logged as Back does; the next opens through its row.
    EXPECT_FLOAT_EQ(run.user().GetEpisodeProgress("s", "s-e1"), 1.0f);
    // The comparison covers order and count as well as content, so an extra, missing or swapped
    // event fails. The story's 0.5 fits one episode of two read: the first stands at 1.0 and the
    // second at 0.
    EXPECT_EQ(run.EventsSince(mark),
              (std::vector<test::Logged>{
                  Ev("story_progress", "s", 0.5f), Ev("episode_progress", "s-e1", 1.0f),
                  Ev("episode_complete", "s-e1", "complete"), Ev("episode_start", "s-e2", "start"),
                  Ev("story_resume", "s", "resume")}));
    EXPECT_TRUE(reading.object().activeSelf());
    EXPECT_FALSE(run.cover().object().activeSelf());
    // The pointers are compared, so the cover must have selected the very row object of the second
    // episode, even though the cover itself stays hidden during the change.
    EXPECT_EQ(run.cover().selectedEpisode.get(), run.cover().episodeItems[1].get());
    ASSERT_TRUE(reading.DocumentLoaded());
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 0) << "the next episode's first page";
    EXPECT_FALSE(reading.endControl->activeSelf());

    run.viewer().GoToPage(2);
    run.Frames(2);
    ASSERT_TRUE(reading.endControl->activeSelf());
    EXPECT_EQ(reading.endLabel->text, "Back to the story");
    run.Tap(*reading.endControl);
    // No episode follows the second one, so the same control now closes the reading screen.
    // Nothing is settled in between: the cover must be back and the progress stored as soon as the
    // tap returns.
    EXPECT_FALSE(reading.object().activeSelf());
    EXPECT_TRUE(run.cover().object().activeSelf());
    EXPECT_FLOAT_EQ(run.user().GetEpisodeProgress("s", "s-e2"), 1.0f);
}

// The controls of the reading screen stand on their bars, over no page: a control's rectangle
// lies inside a bar's, and the pages' view lies between the bars, also on the last page.
void ExpectChromeBesideThePages(DesktopRun& run, const char* when) {
    ReadingScreen& reading = run.reading();
    const Rect view = reading.pageArea->WorldRect();
    const Rect topBar = ui::RectOf(ReadingRun::Child(reading.object(), {"TopBar"})).WorldRect();
    const Rect bottomBar = reading.bottomBar->WorldRect();
    // World y grows upwards, so yMax is a rectangle's upper edge and y its lower one. The view's
    // upper edge must meet the top bar's lower edge, and its lower edge the bottom bar's upper
    // edge, each within half a point.
    EXPECT_NEAR(view.yMax(), topBar.y, 0.5f) << when << ": the pages start below the top bar";
    EXPECT_NEAR(view.y, bottomBar.yMax(), 0.5f) << when << ": and end above the bottom bar";
    std::vector<SceneObject*> controls;
    for (Button* button : reading.object().GetComponentsInChildren<Button>(false))
        controls.push_back(&button->object());
    for (Toggle* toggle : reading.object().GetComponentsInChildren<Toggle>(false))
        controls.push_back(&toggle->object());
    // Guards against a loop that passes because it found next to nothing to check. A failed ASSERT
    // here leaves only this helper; the calling test goes on.
    ASSERT_GE(controls.size(), 8u);
    for (SceneObject* control : controls) {
        // Controls inside the colour palette and the loading screen are exempt from the bar rule,
        // though they still count towards the eight above.
        if (control->IsDescendantOf(*reading.colorPallete) ||
            control->IsDescendantOf(*reading.loadingScreen))
            continue;
        const Rect r = ui::RectOf(*control).WorldRect();
        // A control has to fit wholly inside one bar, give or take half a point. One that starts
        // in the bottom bar and reaches up into the pages is on neither and fails.
        const bool onTop = r.y >= topBar.y - 0.5f && r.yMax() <= topBar.yMax() + 0.5f;
        const bool onBottom = r.y >= bottomBar.y - 0.5f && r.yMax() <= bottomBar.yMax() + 0.5f;
        EXPECT_TRUE(onTop || onBottom) << when << ": " << control->name() << " is on no bar";
        EXPECT_TRUE(r.yMax() <= view.y + 0.5f || r.y >= view.yMax() - 0.5f)
            << when << ": " << control->name() << " lies over the pages";
    }
}

TEST(ReadingOnTheDesktop, HomeAndEndJumpToTheFirstAndLastPageAndTheControlsStayOffThePages) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 5);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    run.Frames(2);
    ASSERT_TRUE(run.reading().DocumentLoaded());
    ExpectChromeBesideThePages(run, "first page");
    run.Press(Key::End);
    run.Frames(2);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 4);
    ASSERT_TRUE(run.reading().endControl->activeSelf());
    // Checked again here because the end control is shown now and was not on the first page, so
    // the set of controls to place has changed.
    ExpectChromeBesideThePages(run, "last page");
    for (float scale : {1.0f, 2.0f}) run.Draw("reading-last-page", scale);
    run.Press(Key::Home);
    run.Frames(2);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 0);
    EXPECT_FALSE(run.reading().endControl->activeSelf());
    ExpectChromeBesideThePages(run, "back at the first page");
}

// An episode row's title takes the row's width, up to the marks shown at its right, so a
// chapter title that fits the row stands on one line.
TEST(CoverOnTheDesktop, EpisodeTitlesTakeTheRowsWidthUpToTheMarksShown) {
    DesktopRun run;
    DocumentMap settings = QuietSettings();
    settings.Set("episode_unlockAd", Value(true));
    run.catalogue.Settings(settings);
    run.Start();
    DocumentMap story = ReadingRun::StoryMap("s", 2);
    ValueList episodes = story.At("episodes").AsList();
    // The list and each episode are copies. A changed episode must be assigned back into the list,
    // and the list set back into the story, or the cover would be given the old names.
    for (auto& episode : episodes) {
        DocumentMap e = episode.AsMap();
        e.Set("name", Value("A Light Where None Should Be"));
        episode = Value(e);
    }
    // Only the second episode gets the ad flag, so one row shows the badge and the other does not,
    // and both title widths are tested with the same text.
    DocumentMap second = episodes[1].AsMap();
    second.Set("ad", Value(true));
    episodes[1] = Value(second);
    story.Set("episodes", Value(episodes));
    run.cover().SetData(story);
    run.Settle();
    run.Frames(2);
    for (size_t i = 0; i < 2; ++i) {
        EpisodeItem& row = *run.cover().episodeItems[i];
        const Rect card = ui::RectOf(row.object()).WorldRect();
        const Rect title = ui::RectOf(row.titleText->object()).WorldRect();
        // The height of a single letter serves as the height of one line. A title that wrapped at
        // its own width would measure about twice that and fail the check below.
        const float oneLine = row.titleText->MeasureLine("A").height;
        EXPECT_LE(row.titleText->Measure(title.width).height, oneLine + 0.5f)
            << i << ": the title fits on one line";
        if (i == 0) {
            EXPECT_NEAR(title.xMax(), card.xMax() - 16, 0.5f) << "no mark: the row's margin";
        } else {
            ASSERT_TRUE(row.adIcon->activeSelf());
            EXPECT_LE(title.xMax(), ui::RectOf(*row.adIcon).WorldRect().x) << "up to the badge";
            // A lower bound, so that a title squeezed far short of the badge does not pass. On a
            // card 358 points wide, for example, the title must be wider than 358 - 32 - 80 = 246.
            EXPECT_GT(title.width, card.width - 32 - 80);
        }
    }
    run.Draw("cover-long-titles", 1);
}

// The slider's name band follows the picture's rounded lower corners: no dark wedge outside them.
TEST(HomeOnTheDesktop, TheSlidersNameBandHasThePicturesRoundedCorners) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.catalogue.Story("a");
    run.catalogue.Section("slider", Value(int64_t{0}), {"a"});
    run.Start();
    run.Settle();
    run.p.driver->Advance(5.5f);
    run.Settle();
    StoryItem& tile = *run.home().sliderViewer->storyItems.at(0);
    SceneObject& cover = *tile.iconImage->object().parent();
    for (float scale : {1.0f, 2.0f}) {
        run.Draw("slider-band", scale);
        // Pixel positions are in points and count downwards from the top, unlike world rectangles.
        // The lower edge is therefore the top plus the height, and the same positions serve both
        // scales.
        const Vector2 at = DesktopRun::TopLeft(cover);
        const Rect r = ui::RectOf(cover).WorldRect();
        const float bottom = at.y + r.height;
        // One point in from each lower corner, a rounded picture leaves the light background
        // visible, while a square band would cover it. The third sample, further inside, must
        // differ clearly from that background, so a band that is not drawn at all fails too.
        EXPECT_TRUE(Near(run.PixelAt(at.x + 1, bottom - 1), 0xFAF7F2, 12)) << scale << " left";
        EXPECT_TRUE(Near(run.PixelAt(at.x + r.width - 1, bottom - 1), 0xFAF7F2, 12))
            << scale << " right";
        EXPECT_FALSE(Near(run.PixelAt(at.x + 14, bottom - 3), 0xFAF7F2, 40)) << "the band is there";
    }
    // The bar's buttons keep the screen's 16-point margin at the right, as its name at the left.
    EXPECT_NEAR(ui::RectOf(run.app.profileButton->object()).WorldRect().xMax(),
                Canvas::kReferenceWidth - 16, 0.5f);
}

// On a portrait tile the reading bar lies below the picture, clear of the author printed on it.
TEST(HomeOnTheDesktop, APortraitTilesReadingBarLiesBelowItsPicture) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.catalogue.Story("a");
    run.catalogue.Section("new", Value(int64_t{1}), {"a"});
    run.Start();
    run.Settle();
    StoryItem& tile = *run.home().list.at(0)->GetComponent<StoryListViewer>()->storyItems.at(0);
    // The progress is saved after the home screen has built its tile, so the tile is told to
    // update before its bar is checked.
    run.profile().SaveProgress("a", "a-e1", 5, 10);
    tile.UpdateData();
    run.Frames(2);
    SceneObject& track = *tile.progressbar->object().parent();
    ASSERT_TRUE(track.activeInHierarchy());
    const Rect picture = ui::RectOf(*tile.iconImage->object().parent()).WorldRect();
    const Rect bar = ui::RectOf(track).WorldRect();
    EXPECT_LE(bar.yMax(), picture.y) << "below the picture (world y grows upwards)";
    EXPECT_NEAR(bar.width, picture.width, 0.5f);
    // The name is compared only while its parent is shown; otherwise there is nothing for the bar
    // to stay above.
    if (SceneObject* name = tile.nameText->object().parent(); name->activeInHierarchy()) {
        EXPECT_GE(bar.y, ui::RectOf(*name).WorldRect().yMax() - 0.5f) << "above the name";
    }
    run.Draw("portrait-progress", 2);
}

// The swatch name is used both to find the child object in the palette and to name the drawings,
// so it has to match the object's name exactly.
struct ThemeCase {
    const char* swatch;
    uint32_t bar;  // the top bar's colour
};

TEST(ReadingOnTheDesktop, EachThemeColoursTheBarsAndItsSwatchIsMarkedInUse) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 2);
    run.OpenRow(ReadingRun::StoryMap("s", 1), 0);
    run.Frames(2);
    ReadingScreen& reading = run.reading();
    const ThemeCase cases[] = {
        {"Night", 0x121212}, {"Dusk", 0x1B2436}, {"Forest", 0x15261E}, {"Paper", 0xFAF7F2}};
    for (const ThemeCase& c : cases) {
        SCOPED_TRACE(c.swatch);
        reading.OnColorChange();
        run.Frames(1);
        SceneObject* swatch = reading.colorPallete->FindChild(c.swatch);
        ASSERT_NE(swatch, nullptr);
        run.Tap(*swatch);
        run.Frames(1);
        // Each colour item is compared, not just the tapped one, so a mark left behind on the
        // previous theme fails as well.
        for (ColorItem* item : reading.colorPallete->GetComponentsInChildren<ColorItem>())
            EXPECT_EQ(item->inUseMark->activeSelf(), &item->object() == swatch)
                << item->object().name();
        for (float scale : {1.0f, 2.0f}) {
            run.Draw(std::string("theme-") + c.swatch, scale);
            EXPECT_TRUE(Near(run.PixelAt(104, 2), c.bar)) << "the top bar, at " << scale;
        }
        // The palette shows the names and the mark of the theme in use.
        reading.OnColorChange();
        run.Frames(1);
        run.Draw(std::string("palette-") + c.swatch, 1);
        // Puts the palette away again, so that the next round's first call brings it up instead of
        // closing it.
        reading.OnColorChange();
    }
}

TEST(HomeOnTheDesktop, AnEmptyCatalogueSaysSoInPlainWordsAndLogsHowToWriteTheDemo) {
    // Declared before the run so that it is already recording when Start writes the messages
    // checked below.
    LogRecorder log;
    DesktopRun run;
    run.Start();
    HomeScreen& home = run.home();
    ASSERT_TRUE(home.emptyCatalogueMessage->activeInHierarchy());
    EXPECT_FALSE(home.offlineMessage->activeSelf()) << "an empty catalogue is not an offline one";
    const auto texts = home.emptyCatalogueMessage->GetComponentsInChildren<Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, "No stories yet");
    // These words must stay out of the reader's message, while the log has to contain the
    // publishing command and the store setting. The two audiences are checked against each other
    // here.
    for (const char* developerWords : {"kavlo-publish", "store.url", "configuration"})
        EXPECT_EQ(texts[1]->text.find(developerWords), std::string::npos) << texts[1]->text;
    EXPECT_TRUE(log.Contains("kavlo-publish demo"));
    EXPECT_TRUE(log.Contains("store.url"));
    for (float scale : {1.0f, 2.0f}) run.Draw("empty-catalogue", scale);

    // With a section the message goes.
    run.catalogue.Story("a");
    run.catalogue.Section("new", Value(int64_t{1}), {"a"});
    // The catalogue changed after Start, so the home screen has to be given its data anew, and
    // settled, before the message can go.
    home.SetData();
    run.Settle();
    EXPECT_FALSE(home.emptyCatalogueMessage->activeSelf());
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

TEST(ReadingOnTheDesktop, ZoomRendersThePagesAtTheZoomedScaleMovesThemSidewaysAndIsKept) {
    DesktopRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
    const DocumentMap story = ReadingRun::StoryMap("s", 1);
    run.OpenRow(story, 0);
    run.Frames(2);
    ReadingScreen& reading = run.reading();
    PdfViewer& viewer = run.viewer();
    EXPECT_EQ(reading.pageIndicator->text, "1 / 3");
    const float viewWidth = ui::RectOf(viewer.object()).rect().width;
    // Pages come at the zoomed width in pixels: a sharp rendering, not a scaled-up one.
    const auto renderedWidth = [&] {
        // Gives 0 while the page has no image, sprite or texture yet, which the wait below treats
        // as a width not reached.
        Image* page = viewer.PageImage(viewer.CurrentPageIndex());
        return page && page->sprite && page->sprite->texture ? page->sprite->texture->Width() : 0;
    };
    const auto waitForWidth = [&](int width) {
        // Pages are rendered in the background, so this runs frames until the wanted width
        // appears, at most 600 times. It then returns the width last seen, so a rendering that
        // never comes shows up as a failed comparison and not as a hang.
        for (int i = 0; i < 600 && renderedWidth() != width; ++i) {
            run.Frames(1);
            run.p.tasks.WaitForActivity(std::chrono::milliseconds(2));
        }
        return renderedWidth();
    };
    const int plain = static_cast<int>(std::lround(viewWidth * PdfViewer::pixelsPerPoint));
    EXPECT_EQ(waitForWidth(plain), plain);

    run.Press(Key::ZoomIn, 2);
    // Each press multiplies the zoom by 1.25, so two give 1.25 * 1.25 = 1.5625. The preference
    // holds whole hundredths, hence 156.
    EXPECT_FLOAT_EQ(viewer.Zoom(), 1.5625f);
    EXPECT_EQ(run.p.prefs->GetInt("readingZoom", 0), 156);
    const int zoomed =
        static_cast<int>(std::lround(viewWidth * 1.5625f * PdfViewer::pixelsPerPoint));
    // This measures the texture in pixels, while the check on the page's rectangle below is in
    // points. A page merely stretched would pass that one and fail here. For a view 390 points
    // wide at 2 pixels a point, the texture would have to grow from 780 to 1219.
    EXPECT_EQ(waitForWidth(zoomed), zoomed);
    Image* page = viewer.PageImage(viewer.CurrentPageIndex());
    ASSERT_NE(page, nullptr);
    EXPECT_NEAR(ui::RectOf(page->object()).rect().width, viewWidth * 1.5625f, 0.5f);

    // Wider than the view, the pages move sideways unless "Lock sideways" is on.
    RectTransform& column = *viewer.ScrollView()->content;
    const float x = column.anchoredPosition.x;
    ASSERT_TRUE(run.pointer.WheelSideways(ui::CenterOf(viewer.object()), -2));
    EXPECT_LT(column.anchoredPosition.x, x) << "moved sideways";
    for (float scale : {1.0f, 2.0f}) run.Draw("zoomed-page", scale);
    // Remembered after the first wheel movement, so the locked attempt is compared with where the
    // column stands now, not with where it began.
    const float moved = column.anchoredPosition.x;
    reading.Hscroll->SetIsOn(true);
    run.Frames(1);
    EXPECT_FALSE(run.pointer.WheelSideways(ui::CenterOf(viewer.object()), -2));
    EXPECT_FLOAT_EQ(column.anchoredPosition.x, moved) << "locked";
    // Released again so that the rest of the test runs with sideways movement allowed.
    reading.Hscroll->SetIsOn(false);

    viewer.GoToPage(1);
    run.Frames(2);
    EXPECT_EQ(reading.pageIndicator->text, "2 / 3");

    // From the zoomed pages, the whole page fitted into the view, then the width again.
    reading.FitPage();
    run.Frames(2);
    // At zoom 1 a page is as wide as the view, so a page that fits entirely can have no larger
    // zoom. Coming from 1.5625, it has to shrink.
    EXPECT_LE(viewer.Zoom(), 1.0f);
    // Fetched again because the current page has changed since the earlier pointer was taken.
    page = viewer.PageImage(viewer.CurrentPageIndex());
    ASSERT_NE(page, nullptr);
    EXPECT_LE(ui::RectOf(page->object()).rect().height,
              ui::RectOf(viewer.object()).rect().height + 0.5f);
    for (float scale : {1.0f, 2.0f}) run.Draw("fit-page", scale);
    run.Press(Key::ZoomReset);
    EXPECT_FLOAT_EQ(viewer.Zoom(), 1.0f);

    // The zoom stays the reader's: the next opening shows it.
    run.Press(Key::ZoomIn);
    reading.Back();
    run.OpenRow(story, 0);
    run.Frames(2);
    // One step up from the reset zoom of 1 gives 1.25, which whole hundredths hold exactly as 125.
    // Two steps would not do for this comparison, since 1.5625 is cut to 156.
    EXPECT_FLOAT_EQ(viewer.Zoom(), 1.25f);
}

}  // namespace
}  // namespace kavlo
