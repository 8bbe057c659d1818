/*
 * Drives the library and profile overlays through a whole app run and checks which screens are
 * active, which tiles they list and what those tiles hold. The tests fill the catalogue, start the
 * app and let it settle before they activate an overlay, so that the overlay meets a finished home
 * screen. Activation sets off an overlay's work, and a further Settle lets the store's answers
 * arrive; checks placed before that Settle look at the state in between. Changes to the reader's
 * profile between openings show what a reopened screen reads anew and what it keeps.
 */
#include <gtest/gtest.h>

#include "app/scene/AppRun.h"
#include "app/ui/ReadingScreen.h"
#include "app/util/Convert.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"

namespace kavlo {
namespace {

using test::AppRun;

// Stories a, b, c, d written in that order (so d is the newest); c is not published.
void Library(AppRun& run) {
    run.catalogue.Story("a");
    run.catalogue.Story("b", 4);
    run.catalogue.Story("c", 3, /*publish=*/false);
    run.catalogue.Story("d");
}

// Opens an overlay, as the home screen's buttons do.
void Open(Component& screen) { screen.object().SetActive(true); }

TEST(LibraryScreen, ListsThePublishedStoriesNewestFirstOnceAndRefreshesTheirBars) {
    AppRun run;
    Library(run);
    run.Start();
    run.Settle();
    LibraryScreen& library = *run.app.libraryScreen;
    StoryListViewer& list = *library.storyListViewer;
    Open(library);
    EXPECT_TRUE(list.storyItems.empty()) << "the tiles come when the store answers";
    run.Settle();
    EXPECT_EQ(AppRun::Ids(list), (std::vector<std::string>{"d", "b", "a"}));
    EXPECT_EQ(list.titleText->text, "Library");
    EXPECT_EQ(list.detailText->text, "Read some amazing novels");
    for (const auto& tile : list.storyItems) EXPECT_TRUE(tile->storyData.has_value());

    // The grid takes the size of its tiles a moment after the build.
    run.p.driver->Advance(0.2f);
    // The content is compared with a tile's own height instead of a fixed number, so the check
    // holds for other tile sizes as well.
    const float height = ui::RectOf(*list.parentContent).rect().height;
    EXPECT_GT(height, ui::RectOf(list.storyItems[0]->object()).rect().height);

    // The back key closes it; the home screen beneath is untouched.
    const auto homeOrder = run.HomeOrder();
    // The frame after the release gives the scene its turn to handle the key before the screens
    // are checked.
    run.p.scene->ReleaseBackKey();
    run.p.driver->Frame();
    EXPECT_FALSE(library.object().activeSelf());
    EXPECT_TRUE(run.home().object().activeSelf());
    EXPECT_EQ(run.HomeOrder(), homeOrder);

    // Reopened: the same tiles, no new query, bars from the profile of now.
    run.catalogue.Story("e");
    // Tile addresses are compared, not ids: a list rebuilt from the same stories would pass a
    // check by id. Story e exists by now, so a new query would also bring a fourth tile.
    std::vector<StoryItem*> before;
    for (const auto& tile : list.storyItems) before.push_back(tile.get());
    run.profile().SaveProgress("b", "b-e1", 9, 10);
    Open(library);
    run.Settle();
    std::vector<StoryItem*> after;
    for (const auto& tile : list.storyItems) after.push_back(tile.get());
    EXPECT_EQ(after, before);
    // Index 1 is b in the order d, b, a. Position 9 of 10 counts as one whole episode, and b has
    // four, so the bar stands at 1 / 4 = 0.25.
    EXPECT_FLOAT_EQ(list.storyItems[1]->progressbar->fillAmount(), 0.25f);
    EXPECT_TRUE(list.storyItems[1]->progressbar->object().parent()->activeSelf());
}

TEST(LibraryScreen, ATapOpensTheCoverAndClosesTheLibrary) {
    AppRun run;
    Library(run);
    run.Start();
    run.Settle();
    Open(*run.app.libraryScreen);
    run.Settle();
    StoryItem& b = *run.app.libraryScreen->storyListViewer->storyItems[1];
    // The change of screens happens inside this call, as no frame runs before the checks below.
    b.OnSelect();
    EXPECT_FALSE(run.app.libraryScreen->object().activeSelf());
    EXPECT_TRUE(run.app.storyCoverScreen->object().activeSelf());
    EXPECT_TRUE(run.app.storyCoverScreen->currentStory == *b.storyData);
    EXPECT_TRUE(run.home().object().activeSelf()) << "the cover lies over the home screen";
}

TEST(ProfileScreen, ShowsTheLikedAndReadingListsOrTheEmptyMessage) {
    AppRun run;
    Library(run);
    run.Start();
    run.Settle();
    ProfileScreen& profile = *run.app.profileScreen;
    // Gives the states in the order liked list, reading list, empty message, read afresh at each
    // call.
    auto shown = [&] {
        return std::vector<bool>{profile.wishlistViewer->object().activeSelf(),
                                 profile.readingListViewer->object().activeSelf(),
                                 profile.emptyMessage->activeSelf()};
    };

    Open(profile);
    // No frame has run since the opening: the choice between lists and message is made from the
    // profile during activation itself.
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true})) << "an empty profile";
    profile.Back();

    run.profile().AddToWishList("d");
    Open(profile);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(AppRun::Ids(*profile.wishlistViewer), std::vector<std::string>{"d"});
    EXPECT_EQ(profile.wishlistViewer->titleText->text, "Liked");
    EXPECT_EQ(profile.wishlistViewer->detailText->text, "I like these novels");
    profile.Back();

    // Liked in the order of adding; Reading most recently read first.
    run.profile().AddToWishList("a");
    // Story a is saved before b, so b has to lead the reading list. Story a is in both lists at
    // once.
    run.profile().SaveProgress("a", "a-e1", 1, 10);
    run.profile().SaveProgress("b", "b-e2", 1, 10);
    Open(profile);
    EXPECT_EQ(shown(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(AppRun::ShownIds(*profile.wishlistViewer), (std::vector<std::string>{"d", "a"}));
    EXPECT_EQ(AppRun::ShownIds(*profile.readingListViewer), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(profile.readingListViewer->titleText->text, "Reading");
    EXPECT_EQ(profile.readingListViewer->detailText->text, "My reading list");
    run.Settle();
    for (const auto& tile : profile.readingListViewer->storyItems)
        EXPECT_TRUE(tile->storyData.has_value()) << tile->StoryID;

    // Rebuilt at every opening; the back key closes it.
    run.profile().SaveProgress("a", "a-e2", 1, 10);
    run.p.scene->ReleaseBackKey();
    run.p.driver->Frame();
    EXPECT_FALSE(profile.object().activeSelf());
    Open(profile);
    // Story a was read again while the screen was still open, so it moves ahead of b only at this
    // opening.
    EXPECT_EQ(AppRun::ShownIds(*profile.readingListViewer), (std::vector<std::string>{"a", "b"}));
    // The count waits for a frame. Had the two previous tiles stayed beside the two new ones, it
    // would be 4.
    run.p.driver->Frame();
    EXPECT_EQ(profile.readingListViewer->parentContent->LiveChildren().size(), 2u)
        << "the previous tiles are gone";
}

TEST(ProfileScreen, CachedStoriesFillTheirTilesBeforeTheListIsBuilt) {
    AppRun run;
    Library(run);
    // This section has to be in place before Start, since the home screen's fetch of it is what
    // puts b in the cache.
    run.catalogue.Section("all", Value(int64_t{1}), {"a", "b", "d"});
    run.Start();
    run.Settle();  // the home screen fetched a, b and d
    run.profile().AddToWishList("b");
    run.profile().AddToWishList("zzz");  // no such story
    Open(*run.app.profileScreen);
    // Bound to the live list and read with no frame in between, so a document found in tile 0 can
    // only have been set during the opening.
    const auto& tiles = run.app.profileScreen->wishlistViewer->storyItems;
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_TRUE(tiles[0]->storyData.has_value()) << "filled inside SetData, from the cache";
    EXPECT_FALSE(tiles[1]->storyData.has_value()) << "not cached: on its way";
    run.Settle();
    // A story that is not found still delivers a document, an empty one. A tile therefore has two
    // different states: no value while the answer is on its way, and an empty value once it has
    // come.
    ASSERT_TRUE(tiles[1]->storyData.has_value());
    EXPECT_TRUE(tiles[1]->storyData->Empty()) << "a story that does not exist";
    EXPECT_TRUE(tiles[1]->object().activeSelf());
    EXPECT_EQ(tiles[1]->nameText->text, "") << "the template's text";
}

TEST(ProfileScreen, ThePendingStoryInAListOpensItsCoverAndEpisodeAndClosesTheProfile) {
    AppRun run;
    Library(run);
    run.Start();
    run.Settle();
    run.profile().AddToWishList("a");
    run.profile().AddToWishList("b");
    // Set after the app has settled and before the opening, so that the profile's tile for b finds
    // it when its document arrives.
    NotificationManager::storyID = "b";
    Open(*run.app.profileScreen);
    run.Settle();
    EXPECT_FALSE(run.app.profileScreen->object().activeSelf());
    // The cover opened and, for the pending story, opened its first episode at once.
    EXPECT_FALSE(run.app.storyCoverScreen->object().activeSelf());
    ASSERT_TRUE(run.app.readingScreen->object().activeSelf());
    EXPECT_EQ(Convert::ToString(run.app.storyCoverScreen->currentStory.At("id")), "b");
    // The tile leaves the id in place, so the handling of its selection has to clear it; otherwise
    // a later fill of b would select the story again.
    EXPECT_EQ(NotificationManager::storyID, "");
}

}  // namespace
}  // namespace kavlo
