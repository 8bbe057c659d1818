// KOReader and the app on one reader's progress: the app headless, a KOReader sync client written
// from the protocol, both on a real kavlo-server over PostgreSQL that knows the episode's file.
#include <gtest/gtest.h>

#include <thread>

#include "../../server/kosync/KosyncClient.h"
#include "ReadingRun.h"
#include "app/managers/SyncManager.h"
#include "app/ui/CatalogueLoginRow.h"
#include "app/ui/OtherAppsPanel.h"
#include "platform/docstore/PostgresDocumentStore.h"
#include "platform/filestore/ContentHash.h"
#include "platform/net/ServiceClient.h"
#include "platform/readers/ServiceReaderDocuments.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "server/kosync/PartialMd5.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct App {
    std::unique_ptr<test::ReadingRun> run = std::make_unique<test::ReadingRun>();
    std::unique_ptr<ServiceReaderDocuments> readers;
    DocumentMap story = test::ReadingRun::StoryMap("s1", 1);

    explicit App(int port) {
        ServiceClient::Options options;
        options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        readers = std::make_unique<ServiceReaderDocuments>(std::make_unique<ServiceClient>(options),
                                                           run->p.tasks);
        run->p.services.readers = readers.get();
        run->catalogue.Story("s1", 1);
        run->PutCachedPdf(run->EpisodeFile("s1", 1), 10);
        run->Start();
        sync().writeDelaySeconds = 0.2f;
        EXPECT_TRUE(Until([&] { return !sync().credentials().Empty() && !sync().WritePending(); }));
    }
    ~App() { run.reset(); }
    SyncManager& sync() { return *run->app.syncManager; }
    template <typename Done>
    bool Until(Done done, std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            run->Seconds(0.05f);
            run->p.tasks.WaitForActivity(2ms);
        }
        return done();
    }
    fs::path EpisodePdf() const { return fs::path(run->p.DataPath()) / run->EpisodeFile("s1", 1); }
};

TEST(OtherAppsSync, KoreaderAndTheAppShareTheFurthestPageOfAnEpisode) {
    KAVLO_SERVICE_DATABASE(db);
    test::TempDir bucket;
    auto settings = db.Settings();
    settings.bucketFolder = bucket.str();
    KavloServer server(settings);
    ASSERT_TRUE(server.WaitReady(10s));

    App app(server.port());
    // The service's catalogue holds the same story and the same episode file as the app's,
    // published as a publish does: the file first, then the story.
    const fs::path served = bucket / app.run->EpisodeFile("s1", 1);
    fs::create_directories(served.parent_path());
    fs::copy_file(app.EpisodePdf(), served);
    const std::string document = *PartialMd5OfFile(served);
    DocumentMap stored = app.story.DeepCopy();
    stored.Remove("id");
    PostgresDocumentStore owner(PostgresStoreOptions{db.ownerUrl});
    ASSERT_TRUE(owner.Set("stories/s1", stored).Ok());
    // The service has read the change once its feeds show the story (its episode files are
    // indexed by then).
    httplib::Client feeds("127.0.0.1", server.port());
    ASSERT_TRUE(app.Until([&] {
        auto r = feeds.Get("/opds/v2/stories/s1");
        return r && r->status == 200;
    }));

    // The reader makes a KOReader login on the profile and types it into KOReader.
    std::optional<SyncManager::OtherAppLogin> login;
    app.sync().MakeKoreaderAccount(
        [&](const SyncManager::OtherAppLogin& made, const std::string& error) {
            EXPECT_EQ(error, "");
            login = made;
        });
    ASSERT_TRUE(app.Until([&] { return login.has_value(); }));
    EXPECT_EQ(login->address, "http://127.0.0.1:" + std::to_string(server.port()) + "/kosync");
    test::KosyncClient koreader(server.port(), login->name, Md5Hex(login->password));
    ASSERT_EQ(koreader.Auth().status, 200);

    // KOReader reads to page 7 of 10: the app opens the episode there.
    ASSERT_EQ(koreader.Push(document, 0.7, "7").status, 200);
    app.sync().Pull();
    ASSERT_TRUE(app.Until([&] { return app.run->user().GetPage("s1", "s1-e1") == 6; }));
    app.run->OpenRow(app.story, 0);
    ASSERT_TRUE(app.Until([&] { return app.run->reading().DocumentLoaded(); }));
    EXPECT_EQ(app.run->viewer().CurrentPageIndex(), 6) << "opens where KOReader left off";

    // The app reads on to page 9: KOReader's pull answers it, once the write has gone up (in a
    // later second than KOReader's push).
    const int64_t pushed = koreader.Pull(document).json["timestamp"].GetInt64();
    while (std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() <= pushed)
        std::this_thread::sleep_for(20ms);
    const int writes = app.sync().writes;
    app.run->viewer().GoToPage(8);
    app.run->Settle();
    app.run->reading().Back();
    app.run->Settle();
    ASSERT_TRUE(
        app.Until([&] { return app.sync().writes > writes && !app.sync().WritePending(); }));
    auto pulled = koreader.Pull(document);
    EXPECT_EQ(pulled.Text("progress"), "9") << pulled.body;
    EXPECT_EQ(pulled.Number("percentage"), 0.9);
    EXPECT_EQ(pulled.Text("device"), "Kavlo");
}

// The status of the reader's shelf feed fetched as a catalogue app with this login.
int ShelfStatus(int port, const std::string& login, const std::string& password) {
    httplib::Client http("127.0.0.1", port);
    http.set_basic_auth(login, password);
    auto r = http.Get("/opds/v2/shelf");
    return r ? r->status : 0;
}

TEST(OtherAppsSync, CatalogueLoginsAreMadeListedAndRevokedOnTheProfileScreen) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    ASSERT_TRUE(server.WaitReady(10s));
    App app(server.port());
    app.run->app.profileButton->Click();
    app.run->Settle();
    auto* panel = app.run->p.scene->FindObjectOfType<OtherAppsPanel>();
    ASSERT_NE(panel, nullptr);

    // Each "Catalogue login" shows a login and its password once, and adds a row.
    std::vector<std::pair<std::string, std::string>> made;
    Button* make = panel->object().FindChild("CatalogueLogin")->GetComponent<Button>();
    for (size_t i = 1; i <= 2; ++i) {
        make->Click();
        ASSERT_TRUE(app.Until([&] { return panel->loginRows.size() == i; }));
        const std::string shown = panel->loginText->text;
        const size_t login = shown.find(" with login "), password = shown.find(" and password ");
        ASSERT_NE(password, std::string::npos) << shown;
        made.emplace_back(
            shown.substr(login + 12, password - login - 12),
            shown.substr(password + 14, shown.find(' ', password + 14) - password - 14));
        EXPECT_EQ(ShelfStatus(server.port(), made.back().first, made.back().second), 200);
    }
    EXPECT_NE(made[0].first, made[1].first);
    ASSERT_TRUE(panel->loginRows[0] && panel->loginRows[1]);
    EXPECT_EQ(panel->loginRows[0]->login, made[0].first) << "oldest first";
    EXPECT_NE(panel->loginRows[1]->nameText->text.find(made[1].first), std::string::npos);

    // "Revoke" on the first row ends that login only.
    panel->loginRows[0]->object().FindChild("Revoke")->GetComponent<Button>()->Click();
    ASSERT_TRUE(app.Until([&] {
        return panel->loginRows.size() == 1 && panel->loginRows[0] &&
               panel->loginRows[0]->login == made[1].first;
    }));
    EXPECT_EQ(ShelfStatus(server.port(), made[0].first, made[0].second), 401);
    EXPECT_EQ(ShelfStatus(server.port(), made[1].first, made[1].second), 200);
}

}  // namespace
}  // namespace kavlo
