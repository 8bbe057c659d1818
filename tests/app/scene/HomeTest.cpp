#include <gtest/gtest.h>

#include <algorithm>

#include "app/scene/AppRun.h"
#include "app/ui/ReadingScreen.h"
#include "app/util/AutoScroll.h"
#include "app/util/Convert.h"
#include "app/util/InsideRectEvent.h"
#include "app/util/Util.h"
#include "platform/ui/Button.h"
#include "platform/ui/HorizontalScrollSnap.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

using test::AppRun;
using test::TestCatalogue;

std::vector<std::string> Stories(int from, int to) {
    std::vector<std::string> ids;
    for (int i = from; i <= to; ++i) ids.push_back("s" + std::to_string(i));
    return ids;
}

// Twelve stories and the sections of the home screen, in the store's order of creation.
void Catalogue(AppRun& run, bool sliderPublished = true) {
    for (int i = 1; i <= 12; ++i) run.catalogue.Story("s" + std::to_string(i));
    run.catalogue.Section("slider", Value(int64_t{0}), Stories(1, 5), Value(),
                          sliderPublished ? Value() : Value(false));
    run.catalogue.Section("new", Value(int64_t{3}), Stories(1, 10));
    run.catalogue.Section("top", Value(int64_t{1}), Stories(4, 6), Value("grid"));
    run.catalogue.Section("mid", Value(int64_t{2}), Stories(6, 7), Value("linear"));
    run.catalogue.Section("odd", Value(int64_t{2}), Stories(8, 8), Value("Grid"), Value(true));
    run.catalogue.Section("hidden", Value(int64_t{4}), Stories(1, 2), Value(), Value(false));
}

size_t ActivePoints(const HomeScreen& home) {
    size_t n = 0;
    for (auto* point : home.pagenationParent->LiveChildren()) n += point->activeSelf();
    return n;
}

TEST(HomeScreen, PublishedSectionsInIndexOrderAsListsAndGridsWithTheSliderOnTop) {
    AppRun run;
    Catalogue(run);
    run.Start();
    run.Settle();
    HomeScreen& home = run.home();
    EXPECT_EQ(run.HomeOrder(), (std::vector<std::string>{"Slider", "Section top", "Section mid",
                                                         "Section odd", "Section new"}))
        << "equal indexes keep the store's order; unpublished sections are skipped";
    ASSERT_EQ(home.list.size(), 4u);
    const char* templates[] = {"GridSection", "ListSection", "ListSection", "ListSection"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(home.list[i]->name(), templates[i]) << i;
    EXPECT_EQ(run.Section(0).storyItems[0]->iconType, IconType::ICON);
    EXPECT_EQ(run.Section(3).storyItems[0]->iconType, IconType::PORTRAIT_ICON);
    EXPECT_EQ(run.Section(3).detailText->text, "About new");
    // A long list builds the tiles near the view; the rest come as it scrolls sideways.
    StoryListViewer& longList = run.Section(3);
    const std::vector<std::string> first = AppRun::Ids(longList);
    EXPECT_GE(first.size(), 3u);
    EXPECT_LT(first.size(), 10u);
    EXPECT_EQ(first, Stories(1, static_cast<int>(first.size())));
    longList.parentContent->parent()->GetComponent<ScrollRect>()->SetNormalizedPosition({1, 0});
    run.p.driver->Frame();
    EXPECT_EQ(AppRun::Ids(longList), Stories(1, 10));

    // The slider: five landscape pages, five points, the page view on and endless.
    EXPECT_EQ(AppRun::Ids(*home.sliderViewer), Stories(1, 5));
    EXPECT_EQ(home.sliderViewer->storyItems[0]->iconType, IconType::LANDSCAPE_ICON);
    EXPECT_EQ(ActivePoints(home), 5u);
    EXPECT_TRUE(home.horizontalScroll->enabled());
    EXPECT_EQ(home.horizontalScroll->ChildObjects().size(), 5u);
    EXPECT_TRUE(home.horizontalScroll->object().GetComponent<InfiniteScroll>()->initialised());
    for (const auto& tile : home.sliderViewer->storyItems)
        EXPECT_TRUE(tile->storyData.has_value()) << tile->StoryID;

    // The slider turns its pages by itself, from the last back to the first.
    run.p.driver->Advance(3.2f);
    EXPECT_EQ(home.horizontalScroll->CurrentPage(), 1);
    home.horizontalScroll->GoToScreen(4);
    run.p.driver->Advance(3.1f);
    EXPECT_EQ(home.horizontalScroll->CurrentPage(), 0);
}

TEST(HomeScreen, AnUnpublishedSliderLeavesTheSliderUntouched) {
    AppRun run;
    Catalogue(run, /*sliderPublished=*/false);
    run.Start();
    run.Settle();
    EXPECT_FALSE(run.home().sliderViewer->object().activeSelf());
    EXPECT_TRUE(run.home().sliderViewer->storyItems.empty());
    EXPECT_EQ(ActivePoints(run.home()), 0u);
    EXPECT_FALSE(run.home().horizontalScroll->enabled());
    EXPECT_EQ(run.home().list.size(), 4u);
}

TEST(HomeScreen, SectionsThatCannotBeOrderedOrReadStopTheBuild) {
    struct Case {
        const char* name;
        Value badIndex;
        bool withStories;
        std::vector<std::string> built;
    };
    const std::vector<Case> cases = {
        {"no index", Value(), true, {}},
        {"an index of another kind", Value("2"), true, {}},
        // Ordered 1 ("a"), 2 (the broken one), 3 ("c"): the build stops at the broken one.
        {"no stories", Value(int64_t{2}), false, {"Section a"}},
    };
    for (const Case& c : cases) {
        AppRun run;
        run.catalogue.Story("s1");
        run.catalogue.Section("a", Value(int64_t{1}), {"s1"});
        run.catalogue.Section("c", Value(int64_t{3}), {"s1"});
        DocumentMap broken{{"name", Value("Broken")}, {"description", Value("")}};
        if (!c.badIndex.IsNone()) broken.Set("index", c.badIndex);
        if (c.withStories) broken.Set("stories", Value(ValueList{Value("s1")}));
        run.catalogue.Put("home/b", broken);
        LogRecorder log;
        run.Start();
        run.Settle();
        EXPECT_EQ(run.HomeOrder(), c.built) << c.name;
        EXPECT_EQ(run.home().list.size(), c.built.size()) << c.name;
        EXPECT_EQ(log.Count(LogLevel::Error), 1u) << c.name;
        run.p.driver->Frame();
        size_t clones = 0;
        for (auto* child : run.home().parentContent->LiveChildren())
            clones += child->name() == "ListSection";
        EXPECT_EQ(clones, c.built.size()) << c.name << ": no half-built section is left";
    }
}

TEST(HomeScreen, UnpublishedStoriesHideTheirTiles) {
    AppRun run;
    run.catalogue.Story("s1");
    run.catalogue.Story("gone", 3, /*publish=*/false);
    run.catalogue.Story("s3");
    run.catalogue.Section("new", Value(int64_t{1}), {"s1", "gone", "s3"});
    run.Start();
    run.Settle();
    StoryListViewer& section = run.Section(0);
    EXPECT_EQ(AppRun::Ids(section), (std::vector<std::string>{"s1", "gone", "s3"}));
    EXPECT_EQ(AppRun::ShownIds(section), (std::vector<std::string>{"s1", "s3"}));
}

std::vector<std::string> Sorted(std::vector<std::string> urls) {
    std::sort(urls.begin(), urls.end());
    return urls;
}

// The picture of every home tile that has been seen, once per tile.
std::vector<std::string> RequestsByTile(const AppRun& run) {
    std::vector<const StoryListViewer*> viewers{run.home().sliderViewer.get()};
    for (size_t i = 0; i < run.home().list.size(); ++i) viewers.push_back(&run.Section(i));
    std::vector<std::string> urls;
    for (const auto* viewer : viewers)
        for (const auto& tile : viewer->storyItems) {
            EXPECT_EQ(tile->isImageLoaded, tile->isVisible) << tile->StoryID;
            if (tile->isImageLoaded)
                urls.push_back(
                    Convert::ToString(tile->storyData->At(Util::GetIconString(tile->iconType))));
        }
    return Sorted(urls);
}

TEST(HomeScreen, PicturesAreRequestedOnlyForTilesThatHaveOverlappedView) {
    AppRun run;
    Catalogue(run);
    run.Start();
    run.Settle();
    run.p.driver->Advance(0.6f);  // one overlap test of every tile
    run.Settle();
    const auto& images = *run.pictures.images;
    EXPECT_EQ(images.Count(TestCatalogue::PictureUrl("s1", "landscape")), 1u) << "the first page";
    EXPECT_EQ(images.Count(TestCatalogue::PictureUrl("s2", "landscape")), 0u) << "the next page";
    EXPECT_EQ(images.Count(TestCatalogue::PictureUrl("s4", "icon")), 1u) << "the grid's first";
    StoryListViewer& longList = run.Section(3);  // "new", ten tiles, the last section
    for (const auto& tile : longList.storyItems)
        EXPECT_FALSE(tile->isImageLoaded) << tile->StoryID << " is below the visible area";
    EXPECT_EQ(RequestsByTile(run), Sorted(images.requested()));

    // Scroll the catalogue to the end: the first tiles of the long list come into view.
    auto* scroll = run.home().parentContent->parent()->GetComponent<ScrollRect>();
    scroll->SetNormalizedPosition({0, 0});
    run.p.driver->Advance(0.6f);
    EXPECT_TRUE(longList.storyItems[0]->isImageLoaded);
    EXPECT_TRUE(longList.storyItems.size() < 10 || !longList.storyItems[9]->isImageLoaded)
        << "far right of the list";
    // And sideways to its end.
    auto* row = longList.parentContent->parent()->GetComponent<ScrollRect>();
    row->SetNormalizedPosition({1, 0});
    run.p.driver->Advance(0.6f);
    ASSERT_EQ(longList.storyItems.size(), 10u) << "built as they came into view";
    run.Settle();  // a tile built just now may be seen before its story arrives
    EXPECT_TRUE(longList.storyItems[9]->isImageLoaded);
    run.Settle();
    EXPECT_EQ(RequestsByTile(run), Sorted(images.requested())) << "once per tile that was seen";
    // The pictures arrived into their slots.
    EXPECT_TRUE(longList.storyItems[9]->iconImage->sprite &&
                longList.storyItems[9]->iconImage->sprite->texture);
}

TEST(HomeScreen, OnceSettledItNeedsNoFrameButTheSlidersTurnAndWakesForTilesScrolledIntoView) {
    AppRun run;
    Catalogue(run);
    run.Start();
    run.Settle();
    run.p.driver->Advance(6);  // the splash's fade, the first overlap tests, the slider's turns
    run.Settle();
    Scene& scene = *run.p.scene;
    // The fades and page changes under way end; then the next frame is a timer's.
    for (int i = 0; i < 600 && scene.NextFrameIn() == 0; ++i) scene.Frame(1.0f / 60);
    const double in = scene.NextFrameIn();
    EXPECT_GT(in, 0) << "nothing animates";
    EXPECT_LE(in, 3) << "the slider's next turn at the latest";
    run.home().horizontalScroll->object().GetComponent<AutoScroll>()->SetEnabled(false);
    run.p.driver->AdvanceAsIdle(5);
    EXPECT_EQ(scene.NextFrameIn(), kNoFrameNeeded) << "without the slider's turns nothing waits";

    // Scrolled to the end in a frame of input: the tiles that came into view are tested at their
    // time by a loop that sleeps in between, and request their pictures.
    StoryListViewer& longList = run.Section(3);
    ASSERT_FALSE(longList.storyItems[0]->isImageLoaded);
    auto* scroll = run.home().parentContent->parent()->GetComponent<ScrollRect>();
    scroll->SetNormalizedPosition({0, 0});
    scene.Frame(1.0f / 60);
    const int frames = run.p.driver->AdvanceAsIdle(1.0);
    EXPECT_TRUE(longList.storyItems[0]->isImageLoaded);
    EXPECT_LT(frames, 45) << "the tests' frames and the pictures' fade-in (0.4 s), of 60 at 60 "
                             "frames a second";
}

TEST(HomeScreen, ReviewModeShowsThePlaceholderAndDownloadsNoPicture) {
    AppRun run;
    Catalogue(run);
    run.catalogue.Settings({{"android_InReview", Value(true)}});
    run.Start();
    run.Settle();
    run.p.driver->Advance(0.6f);
    StoryItem& first = *run.home().sliderViewer->storyItems[0];
    EXPECT_TRUE(first.isImageLoaded);
    EXPECT_EQ(first.iconImage->sprite, run.app.storageManager->placeHolderImage);
    EXPECT_TRUE(run.pictures.images->requested().empty());
}

TEST(HomeScreen, ContinueReadingFollowsTheReadings) {
    AppRun run;
    Catalogue(run);
    run.Start();
    run.Settle();
    HomeScreen& home = run.home();
    StoryListViewer& mine = *home.myStoryListViewer;
    EXPECT_FALSE(mine.object().activeSelf()) << "no reading yet";

    // First reading of the run: the whole list is built.
    run.profile().SaveProgress("s3", "s3-e1", 4, 10);
    home.BackFromReading("s3");
    EXPECT_TRUE(mine.object().activeSelf());
    EXPECT_EQ(mine.titleText->text, "Continue Reading");
    EXPECT_EQ(mine.detailText->text, "My reading list");
    EXPECT_EQ(AppRun::ShownIds(mine), std::vector<std::string>{"s3"});
    EXPECT_TRUE(mine.storyItems[0]->storyData.has_value()) << "filled from the cache at once";
    EXPECT_NEAR(mine.storyItems[0]->progressbar->fillAmount(), 0.5f / 3, 1e-5);
    EXPECT_EQ(run.HomeOrder()[1], "ContinueReading") << "above the sections";

    // A story read for the first time comes first; the sections' tiles of it refresh.
    run.profile().SaveProgress("s6", "s6-e1", 9, 10);
    home.BackFromReading("s6");
    EXPECT_EQ(AppRun::ShownIds(mine), (std::vector<std::string>{"s6", "s3"}));
    for (size_t section : {0u, 1u}) {
        StoryItem* tile = run.Section(section).UpdateStoryItem("s6", false);
        ASSERT_NE(tile, nullptr);
        EXPECT_NEAR(tile->progressbar->fillAmount(), 1.0f / 3, 1e-5);
        EXPECT_TRUE(tile->progressbar->object().parent()->activeSelf());
    }
    // Coming back from a listed story moves it to the front, also without a new reading.
    home.BackFromReading("s3");
    EXPECT_EQ(AppRun::ShownIds(mine), (std::vector<std::string>{"s3", "s6"}));
    // A story opened but never read leaves the list as it is.
    home.BackFromReading("s9");
    EXPECT_EQ(AppRun::ShownIds(mine), (std::vector<std::string>{"s3", "s6"}));
    EXPECT_EQ(mine.storyItems.size(), 2u);
    run.Settle();
    run.p.driver.reset();
    run.p.scene.reset();  // the first app ends: its managers go with it
    run.p.services.prefs = nullptr;
    run.p.prefs.reset();  // and its store, which folds its journal into the file copied below

    // The next run shows the list at once, most recently read first.
    AppRun next;
    Catalogue(next);
    std::filesystem::copy_file(run.p.dir / "prefs.json", next.p.dir / "prefs.json",
                               std::filesystem::copy_options::overwrite_existing);
    next.p.ReopenPrefs();
    next.Start();
    next.Settle();
    EXPECT_TRUE(next.home().myStoryListViewer->object().activeSelf());
    EXPECT_EQ(AppRun::ShownIds(*next.home().myStoryListViewer),
              (std::vector<std::string>{"s6", "s3"}));
}

TEST(HomeScreen, ThePendingStoryOpensItsTilesCoverAndItsFirstEpisode) {
    AppRun run;
    Catalogue(run);
    run.Start();
    NotificationManager::storyID = "s7";  // a share link arrived during start-up
    run.Settle();
    EXPECT_FALSE(run.home().object().activeSelf());
    // The cover opened and, for the pending story, opened its first episode at once.
    EXPECT_FALSE(run.app.storyCoverScreen->object().activeSelf());
    ASSERT_TRUE(run.app.readingScreen->object().activeSelf());
    EXPECT_EQ(Convert::ToString(run.app.storyCoverScreen->currentStory.At("id")), "s7");
    EXPECT_EQ(NotificationManager::storyID, "");
    EXPECT_EQ(run.home().list.size(), 4u) << "the build went on beneath the cover";
}

TEST(HomeScreen, TappingATileOpensItsCoverAndOverlayButtonsOpenTheOverlays) {
    AppRun run;
    Catalogue(run);
    run.Start();
    run.Settle();
    run.p.driver->Advance(5.5f);  // the splash is gone
    PointerInput input(*run.p.scene);
    EXPECT_TRUE(input.Click(ui::CenterOf(run.app.libraryButton->object())));
    EXPECT_TRUE(run.app.libraryScreen->object().activeSelf());
    EXPECT_TRUE(input.Click(ui::CenterOf(run.app.libraryBackButton->object())));
    EXPECT_FALSE(run.app.libraryScreen->object().activeSelf());
    EXPECT_TRUE(input.Click(ui::CenterOf(run.app.profileButton->object())));
    EXPECT_TRUE(run.app.profileScreen->object().activeSelf());
    EXPECT_TRUE(input.Click(ui::CenterOf(run.app.profileBackButton->object())));
    EXPECT_FALSE(run.app.profileScreen->object().activeSelf());

    StoryItem& grid = *run.Section(0).storyItems[1];
    EXPECT_TRUE(input.Click(ui::CenterOf(grid.object())));
    EXPECT_TRUE(run.app.storyCoverScreen->object().activeSelf());
    EXPECT_TRUE(run.app.storyCoverScreen->currentStory == *grid.storyData) << "the tile's own map";
    EXPECT_FALSE(run.home().object().activeSelf());
}

// Pictures that failed are asked for again when their screen opens again, never by themselves.
TEST(HomeScreen, FailedPicturesAreAskedForAgainWhenTheirScreenOpensAgain) {
    AppRun run;
    Catalogue(run);
    const std::filesystem::path away = run.pictures.root.string() + ".away";
    std::filesystem::rename(run.pictures.root, away);  // the file host is gone
    run.Start();
    run.Settle();
    run.p.driver->Advance(5.5f);  // the splash is gone and every tile has been seen
    run.Settle();
    StorageManager& storage = *run.app.storageManager;
    StoryItem& first = *run.home().sliderViewer->storyItems[0];
    ASSERT_EQ(first.iconImage->sprite, storage.errorSprite);
    run.p.driver->Frame();
    EXPECT_TRUE(run.home().picturesMessage->activeInHierarchy());

    std::filesystem::rename(away, run.pictures.root);
    const std::string url = TestCatalogue::PictureUrl("s1", "landscape");
    const size_t asked = run.pictures.images->Count(url);
    run.p.driver->Advance(2);
    run.Settle();
    EXPECT_EQ(run.pictures.images->Count(url), asked) << "nothing is asked again by itself";

    // The cover opened and closed: the home is shown again and asks for its pictures again.
    PointerInput input(*run.p.scene);
    ASSERT_TRUE(input.Click(ui::CenterOf(run.Section(0).storyItems[0]->object())));
    run.Settle();
    run.app.storyCoverScreen->Back();
    run.Settle();
    EXPECT_EQ(run.pictures.images->Count(url), asked + 1);
    ASSERT_TRUE(first.iconImage->sprite && first.iconImage->sprite->texture);
    run.p.driver->Frame();
    EXPECT_FALSE(run.home().picturesMessage->activeSelf());
}

}  // namespace
}  // namespace kavlo
