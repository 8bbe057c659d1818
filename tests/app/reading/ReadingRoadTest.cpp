#include <gtest/gtest.h>

#include <thread>

#include "ReadingRun.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/LibraryScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "platform/push/MqttPushService.h"
#include "platform/push/PushPublisher.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/ui/PointerInput.h"
#include "support/MosquittoBroker.h"

namespace kavlo {
namespace {

using namespace std::chrono_literals;
using test::Ev;
using test::Logged;
using test::ReadingRun;

// A reader's taps: pointer input at the middle of an object, as the window delivers it.
struct Reader {
    ReadingRun& run;
    PointerInput pointer{*run.p.scene};

    void Tap(SceneObject& object) {
        ASSERT_TRUE(object.activeInHierarchy()) << object.name();
        ASSERT_TRUE(pointer.Click(ui::CenterOf(object)))
            << "nothing took the tap on " << object.name();
        run.Frames(1);
    }
    // Runs frames until `done` (wall-clock bound), letting background work come back.
    template <typename Done>
    bool Until(Done done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            run.Frames(1);
            run.p.tasks.WaitForActivity(2ms);
        }
        return done();
    }
    // Waits for the ad on screen to become closable and taps its close control.
    void CloseAd() {
        AdOverlay* overlay = run.p.scene->FindObjectOfType<AdOverlay>();
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(Until([&] { return overlay->closeButton->object().activeInHierarchy(); }));
        Tap(overlay->closeButton->object());
        ASSERT_FALSE(run.ads->Showing().has_value());
    }
};

StoryItem& TileOf(StoryListViewer& viewer, const std::string& storyId) {
    for (auto& tile : viewer.storyItems)
        if (tile && tile->StoryID == storyId) return *tile;
    throw std::runtime_error("no tile of " + storyId);
}

// The whole road of one reading, through taps on the app's own scene: a tile of the home screen,
// the cover, a row (with its interstitial), the download of the episode from an HTTP server, the
// pages, back to the cover and to the home screen; then the same story again after a restart.
TEST(ReadingRoad, FromATileToThePagesAndBackThenAgainAfterARestart) {
    test::TestHttpServer server;
    ReadingRun run(DevicePlatform::Desktop, test::QuickAds());
    run.UseHttpFiles(server);
    run.catalogue.Story("s1", 3);
    run.catalogue.Section("list", Value(1), {"s1"});
    const auto source = run.p.dir / "s1-1.pdf";
    test::TestPdfOptions options;
    options.pages = 30;
    test::WriteTestPdf(source, options);
    test::TestHttpServer::Route route;
    route.file = source;
    // Ten slow chunks whatever the file's size, so the bar is seen between them even on a busy
    // machine.
    route.chunkBytes = std::max<size_t>(1024, std::filesystem::file_size(source) / 10);
    route.chunkDelay = 40ms;
    server.Set(ReadingRun::HttpPath(run.EpisodeFile("s1", 1)), route);

    run.Start();
    run.Seconds(1.5f);  // the first interstitial has loaded
    Reader reader{run};
    HomeScreen& home = *run.app.homeScreen;
    ASSERT_EQ(home.list.size(), 1u);
    StoryListViewer& section = *home.list[0]->GetComponent<StoryListViewer>();
    reader.Tap(TileOf(section, "s1").object());
    ASSERT_TRUE(run.cover().object().activeSelf());
    EXPECT_FALSE(home.object().activeSelf());
    EXPECT_EQ(run.cover().storyNameText->text, "Story s1");
    ASSERT_EQ(run.cover().episodeItems.size(), 3u);
    EXPECT_TRUE(run.cover().episodeItems[2]->adIcon->activeSelf())
        << "the last episode plays a video";

    // The row: the start interstitial over the reading screen, which opens beneath it at once.
    reader.Tap(run.cover().episodeItems[0]->object());
    EXPECT_TRUE(run.reading().object().activeSelf());
    EXPECT_TRUE(run.reading().loadingScreen->activeSelf());
    ASSERT_TRUE(run.ads->Showing().has_value());
    EXPECT_EQ(run.ads->Showing()->kind, AdKind::Interstitial);
    std::vector<float> fills;
    ASSERT_TRUE(reader.Until([&] {
        const float fill = run.reading().loadingProgressImage->fillAmount();
        if (fills.empty() || fill != fills.back()) fills.push_back(fill);
        return run.reading().DocumentLoaded();
    }));
    EXPECT_GE(fills.size(), 3u) << "the download bar moved";
    EXPECT_EQ(fills.back(), 1.0f);
    EXPECT_FALSE(run.reading().loadingScreen->activeSelf());
    reader.CloseAd();

    // Pages: five turns forward, one back.
    for (int i = 0; i < 5; ++i) {
        run.p.scene->ReleaseKey(Key::PageDown);
        run.Frames(2);
    }
    run.p.scene->ReleaseKey(Key::Up);
    run.Frames(2);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 4);
    EXPECT_FLOAT_EQ(run.reading().readingProgress->fillAmount(), 5.0f / 30.0f);

    // Back to the cover (an interstitial may show again: close it), then to the home screen.
    reader.Tap(run.ReadingButton("BackButton").object());
    if (run.ads->Showing()) reader.CloseAd();
    EXPECT_FALSE(run.reading().object().activeSelf());
    ASSERT_TRUE(run.cover().object().activeSelf());
    const User stored = run.StoredProfile();
    EXPECT_EQ(stored.GetPage("s1", "s1-e1"), 5);
    EXPECT_FLOAT_EQ(stored.GetEpisodeProgress("s1", "s1-e1"), 6.0f / 30.0f);
    EpisodeItem& row = *run.cover().episodeItems[0];
    EXPECT_TRUE(row.progressBar->object().parent()->activeSelf());
    EXPECT_FLOAT_EQ(row.progressBar->fillAmount(), 0.2f);

    reader.Tap(run.CoverButton("BackButton").object());
    run.Settle();
    EXPECT_FALSE(run.cover().object().activeSelf());
    ASSERT_TRUE(home.object().activeSelf());
    StoryListViewer& continueReading = *home.myStoryListViewer;
    EXPECT_TRUE(continueReading.object().activeSelf());
    ASSERT_EQ(continueReading.parentContent->LiveChildren().size(), 1u);
    StoryItem& continued = TileOf(continueReading, "s1");
    EXPECT_FLOAT_EQ(continued.progressbar->fillAmount(), 0.2f / 3.0f);
    EXPECT_FLOAT_EQ(TileOf(section, "s1").progressbar->fillAmount(), 0.2f / 3.0f);

    EXPECT_EQ(run.Events(),
              (std::vector<Logged>{
                  Ev("episode_start", "s1-e1", "start"), Ev("story_start", "s1", "start"),
                  Ev("story_progress", "s1", 0.2f / 3.0f), Ev("episode_progress", "s1-e1", 0.2f)}));

    // After a restart: "Continue Reading" leads to the story, the episode resumes where it was
    // left, from the file on the device.
    run.Restart();
    HomeScreen& again = *run.app.homeScreen;
    const size_t mark = run.EventMark();
    Reader after{run};
    after.Tap(TileOf(*again.myStoryListViewer, "s1").object());
    ASSERT_TRUE(run.cover().object().activeSelf());
    EXPECT_FLOAT_EQ(run.cover().episodeItems[0]->progressBar->fillAmount(), 0.2f);
    after.Tap(run.cover().episodeItems[0]->object());
    ASSERT_TRUE(after.Until([&] { return run.reading().DocumentLoaded(); }));
    if (run.ads->Showing()) after.CloseAd();
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 5);
    EXPECT_FLOAT_EQ(run.reading().readingProgress->fillAmount(), 5.0f / 30.0f);
    EXPECT_EQ(run.EventsSince(mark), (std::vector<Logged>{Ev("episode_resume", "s1-e1", "resume"),
                                                          Ev("story_resume", "s1", "resume")}));
    EXPECT_EQ(server.RequestCount(ReadingRun::HttpPath(run.EpisodeFile("s1", 1))), 1u);
}

// A share link that starts the app: the story's tile opens its cover, which opens the first
// episode, with nothing tapped.
TEST(ReadingRoad, AStoryFromAShareLinkOpensItsFirstEpisodeByItself) {
    ReadingRun run;
    run.catalogue.Settings(DocumentMap{{"weblink", Value("https://read.kavlo.example/app")}});
    run.catalogue.Story("s1", 2);
    run.catalogue.Story("s2", 2);
    run.catalogue.Section("list", Value(1), {"s1", "s2"});
    run.PutCachedPdf(run.EpisodeFile("s2", 1), 4);
    DynamicLinkComponents components;
    components.link = "https://read.kavlo.example/app?story=s2";
    components.domainUriPrefix = DeploymentSettings().DeeplinkDomain().substr(
        0, DeploymentSettings().DeeplinkDomain().size() - 1);
    DynamicLinkOptions unguessable;
    const ShortLinkResult shortLink = run.links->CreateShortLinkNow(components, unguessable);
    ASSERT_EQ(shortLink.status, TaskStatus::Completed) << shortLink.error;
    run.links->ReceiveLink(shortLink.url,
                           /*startLink=*/true);  // the command line's, before the app is up

    run.Start();
    Reader reader{run};
    ASSERT_TRUE(reader.Until([&] { return run.reading().DocumentLoaded(); }));
    EXPECT_EQ(NotificationManager::storyID, "");
    EXPECT_EQ(run.cover().currentStory.At("id").AsText(), "s2");
    EXPECT_EQ(run.viewer().filePath,
              (std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s2", 1)).string());
    const auto events = run.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], Ev("deeplink_story", "s2", "start"));
    EXPECT_EQ(std::vector<Logged>(events.begin() + 1, events.end()),
              (std::vector<Logged>{Ev("episode_start", "s2-e1", "start"),
                                   Ev("story_start", "s2", "start")}));
}

// A link to a page, shared from the reading screen on one machine and handed to the app running
// on another (a new data folder, nothing read there): the next list that shows the story opens
// it, and the cover's steps open that episode at that page by themselves. A link with a page beyond
// the episode lands on its last page.
TEST(ReadingRoad, APageLinkSharedWhileReadingOpensThatPageOnAnotherMachine) {
    std::string deepLink;
    {
        ReadingRun first;
        first.catalogue.Settings(DocumentMap{{"weblink", Value("https://read.kavlo.example/app")}});
        first.catalogue.Story("s1", 2);
        first.catalogue.Section("list", Value(1), {"s1"});
        first.PutCachedPdf(first.EpisodeFile("s1", 2), 10);
        first.Start();
        first.OpenRow(ReadingRun::StoryMap("s1", 2), 1);
        ASSERT_TRUE(first.reading().DocumentLoaded());
        first.viewer().GoToPage(6);
        first.Settle();
        Reader reader{first};
        reader.Tap(
            ReadingRun::Child(first.reading().object(), {"BottomBar", "Controls", "ShareButton"}));
        first.Settle();
        Text& toast = *ReadingRun::Child(first.reading().object(), {"ShareToast", "Text"})
                           .GetComponent<Text>();
        ASSERT_EQ(toast.text.rfind("Link copied: https://kavlo.link.example/", 0), 0u)
            << toast.text;
        const std::string shortLink = toast.text.substr(std::string("Link copied: ").size());
        auto doc =
            first.catalogue.store->Get("links/" + shortLink.substr(shortLink.rfind('/') + 1));
        ASSERT_TRUE(doc.Ok() && doc.value.exists);
        deepLink = doc.value.fields.At("link").AsText();
        EXPECT_EQ(deepLink, "https://read.kavlo.example/app?story=s1&episode=s1-e2&page=7");
    }

    for (const auto& [link, page] : std::vector<std::pair<std::string, int>>{
             {deepLink, 6}, {"https://read.kavlo.example/app?story=s1&episode=s1-e2&page=99", 9}}) {
        ReadingRun second;
        second.catalogue.Story("s1", 2);
        second.catalogue.Section("list", Value(1), {"s1"});
        second.PutCachedPdf(second.EpisodeFile("s1", 2), 10);
        second.Start();
        Reader reader{second};
        // Handed over to the running app: the story's cover opens from the home screen, and
        // the page link's episode through the cover's steps.
        second.links->ReceiveLink(link);
        ASSERT_TRUE(reader.Until([&] { return second.reading().DocumentLoaded(); })) << link;
        EXPECT_EQ(NotificationManager::storyID, "");
        EXPECT_EQ(NotificationManager::episodeID, "");
        EXPECT_EQ(
            second.viewer().filePath,
            (std::filesystem::path(second.p.DataPath()) / second.EpisodeFile("s1", 2)).string());
        EXPECT_EQ(second.viewer().CurrentPageIndex(), page) << link;
        EXPECT_EQ(second.reading().PageIndex(), page);
        const auto events = second.Events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0], Ev("deeplink_story", "s1", "start"));
        EXPECT_EQ(events[2], Ev("story_start", "s1", "start"));
    }
}

// A push message naming a story while the app runs: the next list that fills with the story
// (the library here) opens it, down to its first episode.
TEST(ReadingRoad, AStoryFromAPushMessageOpensItsFirstEpisodeByItself) {
    test::MosquittoBroker broker;
    KAVLO_START_BROKER(broker);
    ReadingRun run;
    PushSettings settings;
    settings.host = broker.host();
    settings.port = broker.port();
    auto push = std::make_unique<MqttPushService>(settings, *run.p.prefs, run.p.tasks);
    run.p.services.push = push.get();
    struct Uninstall {
        PlatformServices& services;
        ~Uninstall() { services.push = nullptr; }
    } uninstall{run.p.services};  // before the service goes, however the test ends
    run.catalogue.Story("s1", 2);
    run.catalogue.Story("s3", 2);
    run.catalogue.Section("list", Value(1), {"s1"});
    run.PutCachedPdf(run.EpisodeFile("s3", 1), 4);
    run.Start();
    Reader reader{run};
    ASSERT_TRUE(reader.Until([&] { return run.user().token == push->token(); }))
        << broker.LogText();

    PushPublisher publisher(settings);
    ASSERT_TRUE(
        publisher.Publish(push->token(), PushMessage{"kavlo-publish", {{"story", "s3"}}}).Ok());
    ASSERT_TRUE(reader.Until([&] { return NotificationManager::storyID == "s3"; }));
    EXPECT_FALSE(run.cover().object().activeSelf()) << "nothing navigates when the message comes";

    reader.Tap(run.app.libraryButton->object());
    ASSERT_TRUE(reader.Until([&] { return run.reading().DocumentLoaded(); }));
    EXPECT_EQ(NotificationManager::storyID, "");
    EXPECT_FALSE(run.app.libraryScreen->object().activeSelf());
    EXPECT_EQ(run.viewer().filePath,
              (std::filesystem::path(run.p.DataPath()) / run.EpisodeFile("s3", 1)).string());
    const auto events = run.Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].name, "notification_story");
    EXPECT_EQ(events[0].parameter->name, "s3");
    EXPECT_EQ(std::vector<Logged>(events.end() - 2, events.end()),
              (std::vector<Logged>{Ev("episode_start", "s3-e1", "start"),
                                   Ev("story_start", "s3", "start")}));
}

}  // namespace
}  // namespace kavlo
