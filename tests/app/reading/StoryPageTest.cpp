// The story page that tells what a story is: the cover's details and its Start / Continue, the
// finished marks on the cover and the tiles, the profile's "Finished" shelf and the library's
// sort and filter, through the app's own scene.
#include <gtest/gtest.h>

#include "ReadingRun.h"
#include "app/scene/AppRun.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Convert.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

namespace kavlo {
namespace {

using test::ReadingRun;

// Switches off the three ad settings, so that opening an episode and coming back to the cover
// happen with no ad in between. Each test hands this map to the catalogue before it calls Start.
DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

// Story `id` with three episodes, a genre and a description; the first episode says it has ten
// pages.
DocumentMap Described(const std::string& id) {
    // StoryMap names the episodes after the story, so "s" gets "s-e1" to "s-e3".
    DocumentMap story = ReadingRun::StoryMap(id, 3);
    story.Set("genre", Value("Mystery"));
    story.Set("description", Value("A long night in the old town."));
    // The list and the episode are copied out as values. The changed episode therefore has to go
    // back into the list and the list back into the story, or the page count would be lost.
    ValueList episodes = story.At("episodes").AsList();
    DocumentMap first = episodes[0].AsMap();
    first.Set("pages", Value(int64_t{10}));
    episodes[0] = Value(first);
    story.Set("episodes", Value(std::move(episodes)));
    return story;
}

// The id of the episode the cover has selected, such as "s-e1". It dereferences the selection, so
// call it only after a click on the cover has opened an episode.
std::string OpenedEpisode(ReadingRun& run) {
    return Convert::ToString(run.cover().selectedEpisode->episodeData.At("id"));
}

TEST(StoryPage, TheCoverTellsWhatTheStoryIsAndStartOpensTheFirstEpisode) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.cover().SetData(Described("s"));
    // Ten pages known, the same assumed for the two others: 30 pages at 1.5 minutes.
    EXPECT_EQ(run.cover().detailsText->text, "Mystery \xC2\xB7 3 episodes \xC2\xB7 About 45 min");
    EXPECT_EQ(run.cover().descriptionText->text, "A long night in the old town.");
    EXPECT_EQ(run.cover().startText->text, "Start");
    EXPECT_FALSE(run.cover().finishedMark->activeSelf());

    // The file is put in place before the click, so that the episode has a PDF to open.
    run.PutCachedPdf(run.EpisodeFile("s", 1), 3);
    run.CoverButton("StartButton").Click();
    run.Settle();
    EXPECT_TRUE(run.reading().object().activeSelf());
    EXPECT_EQ(OpenedEpisode(run), "s-e1");
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 0);

    // A story without a genre or known lengths says what it can.
    run.reading().Back();
    run.Settle();
    run.cover().SetData(ReadingRun::StoryMap("t", 1));
    EXPECT_EQ(run.cover().detailsText->text, "1 episode");
    EXPECT_EQ(run.cover().descriptionText->text, "");
}

TEST(StoryPage, ContinueOpensTheEpisodeBegunLastAtItsPageAndTheButtonFollowsTheReading) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    // The page is a zero-based index and the last argument is the page count: index 2 of 3 is the
    // last page, so this episode is finished, while index 2 of 5 leaves the next one begun.
    run.profile().SaveProgress("s", "s-e1", 2, 3);  // read through
    run.profile().SaveProgress("s", "s-e2", 2, 5);  // at its third page
    run.PutCachedPdf(run.EpisodeFile("s", 2), 5);
    const DocumentMap story = Described("s");
    // The first episode counts with the ten pages its own data gives, not the 3 saved in the
    // profile, and the third with the average of the other two, (10 + 5) / 2 = 7.5. That makes
    // 22.5 pages, and at 1.5 minutes each 33.75, shown as 34.
    run.cover().SetData(story);
    EXPECT_EQ(run.cover().startText->text, "Continue");
    // The profile learnt the second episode's length: 10 + 5 + 7.5 pages.
    EXPECT_EQ(run.cover().detailsText->text, "Mystery \xC2\xB7 3 episodes \xC2\xB7 About 34 min");
    run.CoverButton("StartButton").Click();
    run.Settle();
    EXPECT_EQ(OpenedEpisode(run), "s-e2");
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 2) << "at the stored page";

    // Read to its end: back on the cover, Continue goes on with the third episode.
    run.viewer().GoToPage(4);
    run.Frames(2);
    run.reading().Back();
    run.Settle();
    ASSERT_TRUE(run.cover().object().activeSelf());
    EXPECT_EQ(run.cover().startText->text, "Continue");
    run.PutCachedPdf(run.EpisodeFile("s", 3), 2);
    run.CoverButton("StartButton").Click();
    run.Settle();
    EXPECT_EQ(OpenedEpisode(run), "s-e3");
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 0);
    // The last page of two: with the first episode saved as read through at the start, all three
    // are now finished.
    run.viewer().GoToPage(1);
    run.Frames(2);
    run.reading().Back();
    run.Settle();
    EXPECT_EQ(run.cover().startText->text, "Read again") << "the button follows at once";
    EXPECT_TRUE(run.cover().finishedMark->activeSelf());
}

TEST(StoryPage, AFinishedStoryIsMarkedOnItsTilesAndShelvedInTheProfile) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.catalogue.Story("done", 2);
    run.catalogue.Story("half", 2);
    run.catalogue.Story("new", 2);
    run.catalogue.Section("all", Value(int64_t{1}), {"done", "half", "new"});
    // Index 9 of 10 is a last page. "half" has one of its two episodes finished and "done" has
    // both, so only "done" counts as a finished story.
    run.profile().SaveProgress("half", "half-e1", 9, 10);
    run.profile().SaveProgress("done", "done-e1", 9, 10);
    run.profile().SaveProgress("done", "done-e2", 9, 10);
    run.Start();
    StoryListViewer& section = *run.app.homeScreen->list.at(0)->GetComponent<StoryListViewer>();
    ASSERT_EQ(section.storyItems.size(), 3u);
    // Keyed by story id, so the check doesn't depend on the order of the tiles.
    std::map<std::string, bool> marked;
    for (const auto& tile : section.storyItems)
        marked[tile->StoryID] = tile->finishedMark->activeSelf();
    EXPECT_EQ(marked,
              (std::map<std::string, bool>{{"done", true}, {"half", false}, {"new", false}}));

    ProfileScreen& profile = *run.app.profileScreen;
    profile.object().SetActive(true);
    run.Settle();
    ASSERT_TRUE(profile.finishedViewer->object().activeSelf());
    EXPECT_EQ(test::AppRun::Ids(*profile.finishedViewer), (std::vector<std::string>{"done"}));
    EXPECT_EQ(profile.finishedViewer->titleText->text, "Finished");
    EXPECT_EQ(test::AppRun::Ids(*profile.readingListViewer),
              (std::vector<std::string>{"done", "half"}))
        << "\"Reading\" keeps every story with progress";

    // Nothing finished: no shelf.
    run.profile().SaveProgress("done", "done-e2", 0, 10);
    // Off and on again opens the screen anew, so its lists are checked against the changed
    // progress.
    profile.object().SetActive(false);
    profile.object().SetActive(true);
    run.Settle();
    EXPECT_FALSE(profile.finishedViewer->object().activeSelf());
}

TEST(StoryPage, TheLibrarySortsAndFiltersByTheReadersChoiceNewestFirstUntilThen) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.catalogue.Story("b", 2);  // "Story b", oldest
    run.catalogue.Story("c", 2);
    run.catalogue.Story("a", 2);  // newest
    run.Start();
    // "c" is halfway through one of its two episodes, "b" has finished both and "a" has no
    // progress, which gives one story for each filter. "b" is saved last, so it is also the one
    // read most recently.
    run.profile().SaveProgress("c", "c-e1", 4, 10);
    run.profile().SaveProgress("b", "b-e1", 9, 10);
    run.profile().SaveProgress("b", "b-e2", 9, 10);
    LibraryScreen& library = *run.app.libraryScreen;
    library.object().SetActive(true);
    run.Settle();
    using Ids = std::vector<std::string>;
    const auto shown = [&] { return test::AppRun::ShownIds(*library.storyListViewer); };
    EXPECT_EQ(shown(), (Ids{"a", "c", "b"})) << "newest first by default";
    EXPECT_EQ(library.sortText->text, "Sort: Newest");
    EXPECT_EQ(library.filterText->text, "Show: All");

    SceneObject& sort = ReadingRun::Child(library.object(), {"SortButton"});
    SceneObject& filter = ReadingRun::Child(library.object(), {"FilterButton"});
    // The rows stand in the order in which the button steps through the sorts, starting after
    // "Newest" and ending on it again. "Recently read" and "Progress" give the same ids here, so
    // only the label tells them apart.
    const std::vector<std::pair<const char*, Ids>> sorts = {
        {"Sort: Recently read", {"b", "c", "a"}},
        {"Sort: Title", {"a", "b", "c"}},
        {"Sort: Progress", {"b", "c", "a"}},
        {"Sort: Newest", {"a", "c", "b"}},
    };
    for (const auto& [label, ids] : sorts) {
        sort.GetComponent<Button>()->Click();
        run.Settle();
        EXPECT_EQ(library.sortText->text, label);
        EXPECT_EQ(shown(), ids) << label;
    }
    // One click per row again, starting from "All". The loop ends on "Finished", and the steps
    // after it rely on that.
    const std::vector<std::pair<const char*, Ids>> filters = {
        {"Show: Not started", {"a"}},
        {"Show: In progress", {"c"}},
        {"Show: Finished", {"b"}},
    };
    for (const auto& [label, ids] : filters) {
        filter.GetComponent<Button>()->Click();
        run.Settle();
        EXPECT_EQ(library.filterText->text, label);
        EXPECT_EQ(shown(), ids) << label;
        EXPECT_FALSE(library.noneText->object().activeSelf());
    }

    // Reading elsewhere changes what the filter keeps when the library opens again.
    library.Back();
    // Both episodes of "c" are now finished, so it joins "b" under the "Finished" filter, which
    // stays chosen while the library is closed. "c" comes first as the newer of the two.
    run.profile().SaveProgress("c", "c-e1", 9, 10);
    run.profile().SaveProgress("c", "c-e2", 9, 10);
    library.object().SetActive(true);
    run.Settle();
    EXPECT_EQ(shown(), (Ids{"c", "b"}));
    filter.GetComponent<Button>()->Click();  // All
    filter.GetComponent<Button>()->Click();  // Not started
    filter.GetComponent<Button>()->Click();  // In progress: none now
    run.Settle();
    // "b" and "c" are finished and "a" was never begun, so nothing is in progress.
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(library.noneText->object().activeSelf());
    EXPECT_EQ(library.noneText->text, "No stories here: In progress has none yet.");
}

}  // namespace
}  // namespace kavlo
