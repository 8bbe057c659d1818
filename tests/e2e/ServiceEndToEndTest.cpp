// Readers on two machines and the service between them and the catalogue: PostgreSQL, two
// kavlo-server processes, and the app (its real composition root and scene, headless) in two
// data folders, one a machine.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <set>

#include "app/managers/DynamicLinksManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/scene/AppScene.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/SplashScreen.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "cmd/common/DesktopFolders.h"
#include "cmd/common/PlatformRuntime.h"
#include "e2e/ServiceProcess.h"
#include "platform/analytics/EventLogAnalytics.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/log/Log.h"
#include "platform/scene/HeadlessDriver.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/LinuxAppServices.h"
#include "platform/tasks/TaskSystem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "support/PostgresServer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

extern char** environ;

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PostgresServer;
using test::ServiceProcess;

std::vector<std::string> Environment(std::vector<std::string> extra) {
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("KAVLO_", 0) != 0 && name != "DISPLAY" && name != "WAYLAND_DISPLAY")
            extra.push_back(entry);
    }
    return extra;
}

// One reader's machine: a data folder whose configuration names one service instance, and the
// app running there with its own scene.
struct Machine {
    fs::path data;
    std::unique_ptr<PlatformRuntime> runtime;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<HeadlessDriver> driver;
    AppScene app;

    Machine(fs::path folder, const std::string& serviceUrl, const fs::path& bucket)
        : data(std::move(folder)) {
        fs::create_directories(data);
        Configuration config = Configuration::FromText("{\"store\": {\"url\": \"" + serviceUrl +
                                                       "\", \"connectTimeoutSeconds\": 2},"
                                                       " \"filestore\": {\"localRoot\": \"" +
                                                       bucket.string() + "\"}}");
        runtime = std::make_unique<PlatformRuntime>(DesktopFolders::InsideDataFolder(data), config);
        runtime->Install();
        runtime->app().SetReachabilityOverride(true);
        std::string why;
        EXPECT_EQ(runtime->ServeLinkHandoff(why), LinkHandoffServer::StartError::None) << why;
        StorageManager::InReview = false;
        NotificationManager::storyID = "";
        scene = std::make_unique<Scene>();
        scene->MakeActive();
        scene->SetContext(runtime->Context());
        driver = std::make_unique<HeadlessDriver>(*scene, runtime->tasks());
        app = BuildAppScene(*scene);
        scene->Load();
        Settle();
    }
    ~Machine() {
        driver->RunUntilIdle();
        driver.reset();
        scene.reset();
        runtime.reset();  // the event log keeps what it could not send
    }
    void Settle() { EXPECT_TRUE(driver->RunUntilIdle()); }
    bool RunUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            driver->Frame();
            runtime->tasks().WaitForActivity(10ms);
        }
        return done();
    }
    // The story ids of every tile of the home screen's sections.
    std::vector<std::string> HomeStories() const {
        std::vector<std::string> ids;
        for (const auto& section : app.homeScreen->list)
            if (auto* viewer = section ? section->GetComponent<StoryListViewer>() : nullptr)
                for (const auto& tile : viewer->storyItems) ids.push_back(tile->StoryID);
        return ids;
    }
};

std::set<std::string> InstallsWith(const std::string& database, const std::string& event) {
    const std::string text = PostgresServer::Shared().Execute(
        "SELECT coalesce(string_agg(DISTINCT install_id, ','), '') FROM analytics_events WHERE "
        "event_name = '" +
            event + "'",
        database);
    std::set<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        out.insert(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The operator's side: a database with the schema and the service's role, and the demo
// catalogue published into it, its episodes and pictures in `bucket`.
struct DemoCatalogue {
    std::string owner;
    std::string database;
    fs::path bucket;
    std::vector<std::string> serviceEnv;  // a kavlo-server's environment for this database

    void Publish(const fs::path& dir) {
        auto& pg = PostgresServer::Shared();
        std::string why;
        owner = pg.CreateDatabase("e2e", &why);
        ASSERT_FALSE(owner.empty()) << why;
        database = owner.substr(owner.rfind('/') + 1, owner.find('?') - owner.rfind('/') - 1);
        const auto migrated =
            test::RunProgram({KAVLO_SERVER_BIN, "migrate", "--database", owner},
                             Environment({"KAVLO_SERVER_DB_PASSWORD=e2e-secret"}), dir);
        ASSERT_EQ(migrated.exit, 0) << migrated.out << migrated.err;
        const fs::path demo = dir / "operator";
        fs::create_directories(demo);
        const auto published = test::RunProgram(
            {KAVLO_PUBLISH_BIN, "--store", owner, "--data-dir", demo.string(), "demo"},
            Environment({}), dir);
        ASSERT_EQ(published.exit, 0) << published.out << published.err;
        bucket = demo / "bucket";
        serviceEnv = Environment({"KAVLO_SERVER_DB_URL=postgresql://kavlo_service@127.0.0.1:" +
                                      std::to_string(pg.port()) + "/" + database,
                                  "KAVLO_SERVER_DB_PASSWORD=e2e-secret"});
    }
};

TEST(ServiceEndToEnd, TwoReadersTwoInstancesOneCatalogue) {
    KAVLO_REQUIRE_POSTGRES();
    auto& pg = PostgresServer::Shared();
    test::TempDir dir;
    DemoCatalogue catalogue;
    ASSERT_NO_FATAL_FAILURE(catalogue.Publish(dir.path()));
    const std::string& owner = catalogue.owner;
    const std::string& database = catalogue.database;
    const fs::path& bucket = catalogue.bucket;
    const auto& serviceEnv = catalogue.serviceEnv;
    // A web link without a query of its own, so that the story comes back out of a share link.
    PostgresDocumentStore operatorStore({owner});
    ASSERT_TRUE(
        operatorStore
            .Update("settings/app_settings", DocumentMap{{"weblink", "https://kavlo.example/app"}})
            .Ok());

    auto one = std::make_unique<ServiceProcess>(dir.path(), serviceEnv);
    auto two = std::make_unique<ServiceProcess>(dir.path(), serviceEnv);
    ASSERT_NE(one->port(), 0) << one->Log();
    ASSERT_NE(two->port(), 0) << two->Log();
    const int portOne = one->port(), portTwo = two->port();
    const std::string urlOne = one->Url(), urlTwo = two->Url();

    std::string shortLink, sharedStory;
    std::string installA, installB;
    {
        Machine a(dir / "reader-a", urlOne, bucket);
        const auto home = a.HomeStories();
        ASSERT_FALSE(home.empty()) << "the home screen of reader A is empty";
        sharedStory = home.front();
        installA = a.runtime->analytics().installId();
        a.app.dynamicLinksManager->CreateDynamicLink(
            sharedStory, "The shared story", "Read complete novel",
            "https://pictures.example/cover.png", [&](const std::string& url) { shortLink = url; });
        ASSERT_TRUE(a.RunUntil([&] { return !shortLink.empty(); }));
        EventsManager::Instance()->StoryStarted(sharedStory);
    }
    ASSERT_EQ(shortLink.rfind("https://kavlo.link.example/", 0), 0u) << shortLink;
    const std::string code = shortLink.substr(shortLink.rfind('/') + 1);

    {
        Machine b(dir / "reader-b", urlTwo, bucket);
        EXPECT_FALSE(b.HomeStories().empty()) << "the home screen of reader B is empty";
        installB = b.runtime->analytics().installId();
    }
    // Reader B opens the link from outside the app: Kavlo starts with it (headless) and lands
    // on the story's cover, whose first episode opens itself; its events tell the service so.
    {
        const fs::path config = dir / "reader-b.json";
        std::ofstream(config) << "{\"store\": {\"url\": \"" << urlTwo << "\"}, \"filestore\": "
                              << "{\"localRoot\": \"" << bucket.string() << "\"}}";
        // Frames advance the app's clock, "idle" waits for its requests in real time: a loaded
        // machine makes the requests slow, not the frames fewer.
        const fs::path script = dir / "reader-b.script";
        std::ofstream(script) << "idle\nframes 300\nidle\nframes 300\nidle\nframes 300\nidle\n";
        const auto opened = test::RunProgram(
            {KAVLO_BIN, "--headless", "--frames", "60", "--script", script.string(), "--data-dir",
             (dir / "reader-b").string(), "--config", config.string(), "--screenshot",
             (dir / "reader-b.png").string(), "open", shortLink},
            Environment({}), dir.path());
        ASSERT_EQ(opened.exit, 0) << opened.out << opened.err;
        EXPECT_NE(
            opened.err.find("Received dynamic link https://kavlo.example/app?story=" + sharedStory),
            std::string::npos)
            << opened.err;
        bool landed = false;
        for (int i = 0; i < 100 && !landed; ++i) {
            landed =
                pg.Execute("SELECT count(*) FROM analytics_events WHERE install_id = '" + installB +
                               "' AND event_name IN ('story_start', 'story_resume') AND "
                               "parameter_name = '" +
                               sharedStory + "'",
                           database) != "0";
            if (!landed) std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(landed) << "reader B did not land on the shared story's cover\n" << opened.err;
    }

    // A browser at the short link's address, through the other instance.
    httplib::Client browser("127.0.0.1", portTwo);
    auto page = browser.Get("/" + code);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<meta property=\"og:title\" content=\"The shared story\">"),
              std::string::npos);
    EXPECT_NE(page->body.find("kavlo://link/" + code), std::string::npos);

    // The operator publishes: both instances serve the new catalogue.
    auto story = operatorStore.Get("stories/" + sharedStory);
    ASSERT_TRUE(story.Ok() && story.value.exists);
    DocumentMap changed = story.value.fields.DeepCopy();
    changed.Set("name", std::string("Renamed by the operator"));
    ASSERT_TRUE(operatorStore.Set("stories/" + sharedStory, changed).Ok());
    for (int port : {portOne, portTwo}) {
        httplib::Client http("127.0.0.1", port);
        bool renamed = false;
        for (int i = 0; i < 100 && !renamed; ++i) {
            auto r = http.Get("/v1/documents/stories/" + sharedStory);
            renamed = r && r->body.find("Renamed by the operator") != std::string::npos;
            if (!renamed) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(renamed) << "instance on port " << port << " still serves the old story";
    }

    // The service goes away: reader A starts with the last catalogue, says so, and logs.
    one->Stop();
    two->Stop();
    {
        LogRecorder log;
        Machine a(dir / "reader-a", urlOne, bucket);
        EXPECT_FALSE(a.HomeStories().empty()) << "offline, reader A's home screen is empty";
        EXPECT_TRUE(
            log.Contains("The catalogue service cannot be reached: showing the catalogue kept"));
        EventsManager::Instance()->StoryResume("offline-" + sharedStory);
    }
    // Back again on the same ports: the next run sends what was kept.
    one = std::make_unique<ServiceProcess>(dir.path(), serviceEnv, portOne);
    two = std::make_unique<ServiceProcess>(dir.path(), serviceEnv, portTwo);
    ASSERT_EQ(one->port(), portOne) << one->Log();
    {
        Machine a(dir / "reader-a", urlOne, bucket);
        bool arrived = false;
        for (int i = 0; i < 200 && !arrived; ++i) {
            arrived = pg.Execute(
                          "SELECT count(*) FROM analytics_events WHERE parameter_name = 'offline-" +
                              sharedStory + "'",
                          database) == "1";
            if (!arrived) a.RunUntil([] { return false; });
        }
        EXPECT_TRUE(arrived) << "the event logged offline did not arrive";
    }
    // Both readers' events are in the one event table.
    EXPECT_EQ(InstallsWith(database, "story_start"), (std::set<std::string>{installA, installB}));
}

// A first start with the service away and the file host gone: the home says so in plain words
// and offers Retry, nothing is asked again by itself; with the service back, Retry fills the home;
// its pictures, grey while the file host is gone, come once it is back and Retry is pressed.
TEST(ServiceEndToEnd, OfflineAtFirstStartTheReadersRetryFillsTheHomeAndItsPictures) {
    KAVLO_REQUIRE_POSTGRES();
    test::TempDir dir;
    DemoCatalogue catalogue;
    ASSERT_NO_FATAL_FAILURE(catalogue.Publish(dir.path()));
    int port = 0;
    {
        ServiceProcess probe(dir.path(), catalogue.serviceEnv);  // a port nothing listens on next
        port = probe.port();
    }
    ASSERT_NE(port, 0);
    const fs::path away = catalogue.bucket.string() + ".away";
    fs::rename(catalogue.bucket, away);

    LogRecorder log;
    Machine reader(dir / "reader", "http://127.0.0.1:" + std::to_string(port), catalogue.bucket);
    HomeScreen& home = *reader.app.homeScreen;
    ASSERT_TRUE(home.offlineMessage->activeInHierarchy());
    EXPECT_FALSE(home.emptyCatalogueMessage->activeSelf());
    const auto texts = home.offlineMessage->GetComponentsInChildren<Text>();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1]->text, "Kavlo can't reach the catalogue. Check your connection.");
    EXPECT_TRUE(log.Count(LogLevel::Error) > 0) << "the failed read is logged";

    // The service comes back; nothing happens until the reader asks.
    ServiceProcess service(dir.path(), catalogue.serviceEnv, port);
    ASSERT_EQ(service.port(), port) << service.Log();
    for (int i = 0; i < 30; ++i) reader.driver->Frame();
    reader.Settle();
    EXPECT_TRUE(home.offlineMessage->activeSelf()) << "nothing is retried by itself";
    EXPECT_TRUE(reader.HomeStories().empty());

    PointerInput pointer(*reader.scene);
    ASSERT_TRUE(reader.RunUntil([&] { return !reader.app.splashScreen->object().activeSelf(); }));
    ASSERT_TRUE(pointer.Click(ui::CenterOf(reader.app.homeRetryButton->object())));
    ASSERT_TRUE(reader.RunUntil([&] { return !reader.HomeStories().empty(); }));
    reader.Settle();
    EXPECT_FALSE(home.offlineMessage->activeSelf());
    ASSERT_TRUE(home.sliderViewer->object().activeSelf());
    StorageManager& storage = *StorageManager::Instance();
    const auto sliderPictures = [&] {
        std::vector<Image*> slots;
        for (const auto& tile : home.sliderViewer->storyItems)
            if (tile && tile->iconImage) slots.push_back(tile->iconImage.get());
        return slots;
    };
    ASSERT_FALSE(sliderPictures().empty());
    ASSERT_TRUE(reader.RunUntil([&] {
        for (Image* slot : sliderPictures())
            if (slot->sprite != storage.errorSprite) return false;
        return true;
    })) << "with the file host gone the slider's pictures fail";
    reader.driver->Frame();
    ASSERT_TRUE(home.picturesMessage->activeInHierarchy()) << "the failed pictures say so";

    // The file host is back: Retry asks for the failed pictures again.
    fs::rename(away, catalogue.bucket);
    for (int i = 0; i < 30; ++i) reader.driver->Frame();
    reader.Settle();
    EXPECT_EQ(sliderPictures().front()->sprite, storage.errorSprite) << "not asked for by itself";
    ASSERT_TRUE(pointer.Click(ui::CenterOf(*home.picturesMessage->FindChild("RetryButton"))));
    ASSERT_TRUE(reader.RunUntil([&] {
        for (Image* slot : sliderPictures())
            if (!slot->sprite || !slot->sprite->texture) return false;
        return true;
    })) << "the pictures come after Retry";
    reader.driver->Frame();
    EXPECT_FALSE(home.picturesMessage->activeSelf());
}

}  // namespace
}  // namespace kavlo
