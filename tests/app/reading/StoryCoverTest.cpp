/*
 * Checks the story cover: how its rows are built from a story, what tapping a row starts, and how
 * the wish list mark, the pending story and sharing behave. The first test builds the bare scene
 * and looks at its wiring; the others run the app in a ReadingRun, with settings given before
 * Start where they need them. SetData is the way in: it fills the texts, replaces the rows and may
 * open an episode by itself. Tapping a row hands over to the reading screen, and coming back
 * refreshes the row and may ask for a rating. NotificationManager::storyID is static, so it is
 * shared by all runs in the process and is emptied by the cover that uses it.
 */
#include <gtest/gtest.h>

#include "ReadingRun.h"
#include "app/ui/ColorItem.h"
#include "app/ui/RatePopup.h"
#include "platform/services/DeploymentSettings.h"

namespace kavlo {
namespace {

using test::Ev;
using test::Logged;
using test::ReadingRun;

// Keeps ads out of the tests that are about something else. A flag left out would not do, as the
// ad tables below show ads appearing with the settings absent.
DocumentMap QuietSettings() {
    return DocumentMap{{"episode_unlockAd", Value(false)},
                       {"showAdOnNovelStart", Value(false)},
                       {"showAdOnBackFromReading", Value(false)}};
}

// The object a row switches on and off for its progress is the parent of the bar, not the bar
// itself. Nothing is checked for null, so the row must be wired and its bar must have a parent.
SceneObject& PanelOf(EpisodeItem& row) { return *row.progressBar->object().parent(); }

// Every field the two screens read is wired before anything runs, and a row's clone is wired
// to its own widgets.
TEST(ReadingScenes, EveryFieldIsWiredAndARowCloneHasItsOwnWidgets) {
    test::AppPlatform p;
    AppScene app = BuildAppScene(*p.scene);
    StoryCoverScreen& cover = *app.storyCoverScreen;
    EXPECT_TRUE(cover.coverImage && cover.storyNameText && cover.authorNameText &&
                cover.parentContent && cover.episodeItemTemplate && cover.likedFill &&
                cover.shareToast);
    EXPECT_FALSE(cover.likedFill->activeSelf());
    // Looks at the whole chain of parents, so the template may be hidden by itself or by an object
    // above it.
    EXPECT_FALSE(cover.episodeItemTemplate->object().activeInHierarchy())
        << "the template stays hidden";
    EpisodeItem& row = *cover.episodeItemTemplate;
    // Stops the test here if a widget is missing, because the lines below dereference them.
    ASSERT_TRUE(row.titleText && row.adIcon && row.progressBar);
    EXPECT_FALSE(row.adIcon->activeSelf());
    EXPECT_FALSE(row.progressBar->object().parent()->activeSelf());
    EXPECT_EQ(row.progressBar->type, Image::Type::Filled);

    ReadingScreen& reading = *app.readingScreen;
    EXPECT_TRUE(reading.pdfViewer && reading.loadingScreen && reading.loadingProgressImage &&
                reading.Hscroll && reading.readingProgress && reading.colorOverlay &&
                reading.colorPallete);
    EXPECT_FALSE(reading.scrollRect) << "the viewer's own scroll view is the one locked";
    EXPECT_TRUE(reading.colorOverlay->GetComponent<Image>());
    EXPECT_FALSE(reading.pdfViewer->object().activeSelf()) << "opened when it has a file";
    auto swatches = reading.colorPallete->GetComponentsInChildren<ColorItem>();
    // Guards the access to the first swatch, and asks for at least one colour besides the default.
    ASSERT_GE(swatches.size(), 2u);
    EXPECT_TRUE(swatches[0]->isDefault);
    for (ColorItem* swatch : swatches) EXPECT_TRUE(swatch->bgImage && swatch->fgImage);

    // The service managers and the ad overlay have their objects in the scene.
    EXPECT_TRUE(app.eventsManager && app.dynamicLinksManager && app.adsManager && app.adOverlay);

    // Cloned the way a row is added to the list. The copy's fields must point into the copy; if
    // they still pointed at the template, filling one row would change the template and leave the
    // row blank.
    SceneObject& clone = p.scene->Clone(row.object(), cover.parentContent.get());
    EpisodeItem& copy = *clone.GetComponent<EpisodeItem>();
    EXPECT_TRUE(copy.titleText->object().IsDescendantOf(clone));
    EXPECT_TRUE(copy.adIcon->IsDescendantOf(clone));
    EXPECT_TRUE(copy.progressBar->object().IsDescendantOf(clone));
}

TEST(StoryCover, RowsShowEveryEpisodeWithTheReadersProgress) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    // Index 0 counts as one page read: 1 / 200 = 0.005 here and 1 / 2 = 0.5 below. The third
    // episode gets no record at all.
    run.profile().SaveProgress("s", "s-e1", 0, 200);  // 0.005
    run.profile().SaveProgress("s", "s-e2", 0, 2);    // 0.5
    const DocumentMap story = ReadingRun::StoryMap("s", 3);
    run.cover().SetData(story);
    run.Settle();

    EXPECT_TRUE(run.cover().object().activeSelf());
    EXPECT_EQ(run.cover().storyNameText->text, "Story s");
    EXPECT_EQ(run.cover().authorNameText->text, "Author of s");
    // Filling the cover requests the landscape picture once.
    EXPECT_EQ(run.pictures.images->Count(test::TestCatalogue::PictureUrl("s", "landscape")), 1u);
    ASSERT_EQ(run.cover().episodeItems.size(), 3u);
    std::vector<std::string> titles;
    // Walks the children in the scene instead of episodeItems, so the titles are compared in the
    // order the reader sees them.
    for (auto* child : run.cover().parentContent->LiveChildren())
        titles.push_back(child->GetComponent<EpisodeItem>()->titleText->text);
    EXPECT_EQ(titles, (std::vector<std::string>{"Episode 1", "Episode 2", "Episode 3"}));
    EpisodeItem& first = *run.cover().episodeItems[0];
    EpisodeItem& second = *run.cover().episodeItems[1];
    // A trace of progress too small to see does not bring up the panel. The two values used, 0.005
    // and 0.5, lie on either side of the limit without fixing it.
    EXPECT_FALSE(PanelOf(first).activeSelf()) << "0.005 leaves the panel as the template has it";
    EXPECT_TRUE(PanelOf(second).activeSelf());
    EXPECT_FLOAT_EQ(second.progressBar->fillAmount(), 0.5f);
    EXPECT_FALSE(PanelOf(*run.cover().episodeItems[2]).activeSelf());
    EXPECT_FALSE(run.cover().likedFill->activeSelf());

    // Another story: the rows of the first are gone, and so are the texts it lacks.
    DocumentMap bare{{"id", Value("b")}, {"episodes", Value(ValueList{})}};
    run.cover().SetData(bare);
    run.Settle();
    EXPECT_TRUE(run.cover().episodeItems.empty());
    EXPECT_TRUE(run.cover().parentContent->LiveChildren().empty());
    EXPECT_EQ(run.cover().storyNameText->text, "");
    EXPECT_EQ(run.cover().coverImage->sprite, nullptr);
    // An average over no episodes must come out as 0 and not as a division by zero.
    EXPECT_EQ(run.cover().GetCurrentStoryProgress(), 0.0f) << "no episodes: nothing read";
}

// The mark needs both the episode's "ad" and the setting, and an absent setting counts as on.
// Without an "ad" value the icon stays hidden as in the template.
TEST(StoryCover, TheAdMarkFollowsTheEpisodeAndTheSetting) {
    const struct Case {
        const char* what;
        Value ad;        // none: the episode has no "ad"
        Value unlockAd;  // none: the setting is absent
        bool shown;
    } cases[] = {
        {"ad true, setting absent", Value(true), Value(), true},
        {"ad true, setting on", Value(true), Value(true), true},
        {"ad true, setting off", Value(true), Value(false), false},
        {"ad false", Value(false), Value(), false},
        {"no ad: as the template has it", Value(), Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadingRun run;
        DocumentMap settings;
        // An empty value means the key is left out altogether, which is a different case from
        // storing false.
        if (!c.unlockAd.IsNone()) settings.Set("episode_unlockAd", c.unlockAd);
        run.catalogue.Settings(settings);
        run.Start();
        DocumentMap story = ReadingRun::StoryMap("s", 1);
        // The changes below are made through this map and are not put back, yet the story passed
        // to SetData must carry them: the map shares its content with the story.
        DocumentMap episode = ReadingRun::EpisodeOf(story, 0);
        if (c.ad.IsNone())
            episode.Remove("ad");
        else
            episode.Set("ad", c.ad);
        run.cover().SetData(story);
        EXPECT_EQ(run.cover().episodeItems[0]->adIcon->activeSelf(), c.shown);
    }
}

// The ad step of a row: which ad shows, while the reading screen opens at once beneath it.
TEST(StoryCover, OpeningARowPlaysItsAdAndOpensTheEpisodeAtOnce) {
    const struct Case {
        const char* what;
        bool adEpisode;
        DocumentMap settings;
        // The share of video requests that get filled: 1 means a video is ready, 0 that there is
        // none and the row has to fall back to the start interstitial.
        double rewardedFill;
        std::optional<AdKind> shown;
    } cases[] = {
        {"an ad episode with a video", true, DocumentMap{}, 1, AdKind::RewardedVideo},
        {"an ad episode without a video: the start interstitial", true, DocumentMap{}, 0,
         AdKind::Interstitial},
        {"an ad episode without a video, start ads off", true,
         DocumentMap{{"showAdOnNovelStart", Value(false)}}, 0, std::nullopt},
        {"the ad mark switched off: the start interstitial", true,
         DocumentMap{{"episode_unlockAd", Value(false)}}, 1, AdKind::Interstitial},
        {"a plain episode", false, DocumentMap{}, 1, AdKind::Interstitial},
        {"a plain episode, start ads off", false, DocumentMap{{"showAdOnNovelStart", Value(false)}},
         1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdSimulatorSettings ads = test::QuickAds();
        ads.rewardedVideoFillRate = c.rewardedFill;
        ReadingRun run(DevicePlatform::Desktop, ads);
        run.catalogue.Settings(c.settings);
        run.Start();
        // The tap comes after the ads have had time to load; otherwise a case could show no ad
        // merely because none was ready.
        run.Seconds(1.5f);  // the SDK has loaded what it can
        DocumentMap story = ReadingRun::StoryMap("s", 1);
        ReadingRun::EpisodeOf(story, 0).Set("ad", Value(c.adEpisode));
        run.PutCachedPdf(run.EpisodeFile("s", 1), 2);
        run.cover().SetData(story);
        // The checks follow without a frame in between, so the reading screen must open within the
        // tap itself.
        run.cover().episodeItems[0]->OnSelect();
        EXPECT_TRUE(run.reading().object().activeSelf()) << "the episode opens beneath the ad";
        EXPECT_FALSE(run.cover().object().activeSelf());
        EXPECT_EQ(run.cover().selectedEpisode.get(), run.cover().episodeItems[0].get());
        const auto showing = run.ads->Showing();
        // An empty optional stands for "no ad", so one comparison covers both the kind of ad and
        // its absence.
        EXPECT_EQ(showing ? std::optional<AdKind>(showing->kind) : std::nullopt, c.shown);
        // The video and the start interstitial are alternatives. A plain close must not be taken
        // for a failed video, or the reader would get a second ad.
        if (showing && showing->kind == AdKind::RewardedVideo) {
            // Closing the video counts as success: no interstitial follows.
            run.Seconds(1.5f);
            ASSERT_TRUE(run.ads->Close());
            run.Frames(2);
            EXPECT_FALSE(run.ads->Showing().has_value());
        }
    }
}

TEST(StoryCover, ComingBackFromTheLastEpisodeOfAReadStoryAsksForARating) {
    ReadingRun run;
    DocumentMap settings = QuietSettings();
    settings.Set("rating_button", Value(true));
    run.catalogue.Settings(settings);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s", 4);
    // Index 9 of 10 is the last page, so three of the four episodes stand at 1.0 before the last
    // one is opened.
    for (const char* e : {"s-e1", "s-e2", "s-e3"}) run.profile().SaveProgress("s", e, 9, 10);
    run.PutCachedPdf(run.EpisodeFile("s", 4), 3);
    run.OpenRow(story, 3);
    // Index 2 of 3 completes the fourth episode, which brings the story to (1 + 1 + 1 + 1) / 4 =
    // 1.
    run.viewer().GoToPage(2);
    run.Frames(2);
    const size_t mark = run.EventMark();
    // There is no prompt while reading, so the one found afterwards comes from going back.
    EXPECT_TRUE(run.p.scene->FindObjectsOfType<RatePopup>().empty());
    run.reading().Back();
    run.Settle();
    EXPECT_EQ(run.p.scene->FindObjectsOfType<RatePopup>().size(), 1u) << "the rating prompt";
    EXPECT_FLOAT_EQ(run.cover().GetCurrentStoryProgress(), 1.0f);
    EXPECT_TRUE(PanelOf(*run.cover().episodeItems[3]).activeSelf()) << "the row is refreshed";
    EXPECT_FLOAT_EQ(run.cover().episodeItems[3]->progressBar->fillAmount(), 1.0f);
    // As on any completed visit, the story's events come first, and the story counts as complete
    // only because the other three episodes already are.
    EXPECT_EQ(
        run.EventsSince(mark),
        (std::vector<Logged>{Ev("story_complete", "s", "complete"), Ev("story_progress", "s", 1.0f),
                             Ev("episode_progress", "s-e4", 1.0f),
                             Ev("episode_complete", "s-e4", "complete")}));
}

TEST(StoryCover, TheWishListMarkIsTheState) {
    ReadingRun run;
    run.Start();
    // Added before the cover is filled, since the mark is expected to be right as soon as SetData
    // returns.
    run.profile().AddToWishList("liked");
    run.cover().SetData(ReadingRun::StoryMap("liked", 1));
    EXPECT_TRUE(run.cover().likedFill->activeSelf()) << "a liked story shows the mark filled";

    run.cover().SetData(ReadingRun::StoryMap("s", 1));
    EXPECT_FALSE(run.cover().likedFill->activeSelf());
    Button& like = run.CoverButton("LikeButton");
    // The same button adds and removes: what a click does depends on the current state, so the
    // second click undoes the first.
    like.Click();
    EXPECT_TRUE(run.cover().likedFill->activeSelf());
    EXPECT_TRUE(run.StoredProfile().IsInWishList("s")) << "stored at once";
    like.Click();
    EXPECT_FALSE(run.cover().likedFill->activeSelf());
    EXPECT_FALSE(run.StoredProfile().IsInWishList("s")) << "stored again";
    // Removing "s" must leave the story liked earlier in place.
    EXPECT_EQ(run.user().wishlish, std::vector<std::string>{"liked"});
}

TEST(StoryCover, APendingStoryOpensTheFirstEpisodeOfTheNextCoverShown) {
    ReadingRun run;
    run.catalogue.Settings(QuietSettings());
    run.Start();
    run.PutCachedPdf(run.EpisodeFile("s", 1), 2);
    // Pending for another story that no tile reached: any cover filled next opens its first row.
    NotificationManager::storyID = "elsewhere";
    DocumentMap story = ReadingRun::StoryMap("s", 3);
    // The rows come in list order; the one with "index" 1 is the second here.
    ValueList& episodes = story["episodes"].AsList();
    std::swap(episodes[0], episodes[1]);
    // Opens the episode before it returns, so the checks below need no frames. The pending id is
    // emptied on the way, or the next cover would open an episode too.
    run.cover().SetData(story);
    EXPECT_EQ(NotificationManager::storyID, "");
    EXPECT_EQ(run.cover().episodeItems.size(), 3u) << "the remaining rows are still built";
    EXPECT_TRUE(run.reading().object().activeSelf());
    EXPECT_FALSE(run.cover().object().activeSelf());
    // The row is chosen by its "index" value and not by its position, which after the swap is the
    // second.
    EXPECT_EQ(run.cover().selectedEpisode.get(), run.cover().episodeItems[1].get());
    run.Settle();
    EXPECT_TRUE(run.reading().DocumentLoaded());
    // The path of the loaded file confirms that episode 1 was opened, and not the entry that now
    // comes first.
    EXPECT_EQ(run.viewer().filePath,
              (std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s", 1)).string());

    // Nothing pending: a cover opens nothing by itself.
    run.reading().Back();
    run.cover().SetData(story);
    EXPECT_TRUE(run.cover().object().activeSelf());
    EXPECT_FALSE(run.reading().object().activeSelf());
}

TEST(StoryCover, SharingHandsTheShortLinkOnAndShowsItOnTheDesktop) {
    for (DevicePlatform platform : {DevicePlatform::Desktop, DevicePlatform::Android}) {
        SCOPED_TRACE(platform == DevicePlatform::Desktop ? "desktop" : "phone");
        ReadingRun run(platform);
        run.catalogue.Settings(DocumentMap{{"weblink", Value("https://read.kavlo.example/app")}});
        run.Start();
        run.cover().SetData(ReadingRun::StoryMap("s", 1));
        LogRecorder log;
        run.CoverButton("ShareButton").Click();
        run.Settle();
        std::string shortLink;
        // The link is read from the log line; the prefix is 21 characters long, so the rest of the
        // line is the link. If several lines match, the last one is used.
        for (const auto& line : log.Texts(LogLevel::Info))
            if (line.rfind("Generated short link ", 0) == 0) shortLink = line.substr(21);
        ASSERT_FALSE(shortLink.empty());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the link begins with the domain.
        EXPECT_EQ(shortLink.rfind(DeploymentSettings().DeeplinkDomain(), 0), 0u);
        // Turns the short link back into the full one, which must be the catalogue's web link with
        // the story's id added.
        auto deep = run.links->ResolveNow(shortLink);
        ASSERT_TRUE(deep.Ok());
        EXPECT_EQ(deep.value, "https://read.kavlo.example/app?story=s");

        // The text sits in a panel, and the panel is what is shown and hidden.
        SceneObject& toast = *run.Toast().object().parent();
        if (platform == DevicePlatform::Desktop) {
            EXPECT_EQ(run.p.app.clipboardTexts(), std::vector<std::string>{shortLink});
            EXPECT_TRUE(toast.activeSelf());
            EXPECT_EQ(run.Toast().text, "Link copied: " + shortLink);
            run.Seconds(4.5f);
            EXPECT_FALSE(toast.activeSelf()) << "the toast goes after a while";
        } else {
            // On a phone the link does not go through the clipboard and no toast is shown.
            EXPECT_TRUE(run.p.app.clipboardTexts().empty());
            EXPECT_FALSE(toast.activeSelf());
        }
    }
    // A story without a picture, or one made on this device from an opened file (its picture
    // kept here), requests no link: the file's name goes to no link service.
    for (const char* picture : {"", "kavlo-opened:"}) {
        SCOPED_TRACE(picture);
        ReadingRun run;
        run.Start();
        DocumentMap story = ReadingRun::StoryMap("s", 1);
        story.Remove("landscape_icon");
        // With an empty string the picture stays removed; with the prefix the story gets a name of
        // 64 characters and an extension after it, so both exceptions run through the same steps.
        if (*picture)
            story.Set("landscape_icon", std::string(picture) + std::string(64, 'a') + ".png");
        run.cover().SetData(story);
        LogRecorder log;
        // Calls Share directly and settles, so a link requested in the background would be in the
        // log before the check.
        run.cover().Share();
        run.Settle();
        EXPECT_FALSE(log.Contains("Generated short link"));
        EXPECT_TRUE(run.p.app.clipboardTexts().empty());
    }
}

}  // namespace
}  // namespace kavlo
