// One reader on two devices: the app headless in two data folders, one after the other, both
// reaching a real kavlo-server over PostgreSQL for the reader's document.
#include <gtest/gtest.h>

#include "ReadingRun.h"
#include "app/classes/ReaderDocument.h"
#include "app/managers/SyncManager.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/ProfileScreen.h"
#include "app/ui/StoryLinkOpener.h"
#include "platform/net/ServiceClient.h"
#include "platform/readers/ServiceReaderDocuments.h"
#include "platform/ui/InputField.h"
#include "platform/ui/PointerInput.h"
#include "platform/ui/Text.h"
#include "support/ServiceFixture.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadingRun;

// One device: a run of the app whose reader documents live on `server`.
struct Device {
    std::unique_ptr<ReadingRun> run = std::make_unique<ReadingRun>();
    std::unique_ptr<ServiceReaderDocuments> readers;
    DocumentMap story = ReadingRun::StoryMap("s1", 2);

    // `kept`: the preference files a previous run of this device left (the device restarting).
    Device(int port, const fs::path& kept = {}, bool online = true) {
        ServiceClient::Options options;
        options.baseUrl = "http://127.0.0.1:" + std::to_string(port);
        readers = std::make_unique<ServiceReaderDocuments>(std::make_unique<ServiceClient>(options),
                                                           run->p.tasks);
        run->p.services.readers = readers.get();
        run->catalogue.Story("s1", 2);
        run->catalogue.Story("s2", 1);
        run->catalogue.Story("s3", 1);
        run->PutCachedPdf(run->EpisodeFile("s1", 1), 10);
        run->PutEpisodePdf(run->EpisodeFile("s1", 2), 4);  // fetched ahead past the middle
        if (!kept.empty()) {
            for (const auto& file : fs::directory_iterator(kept))
                fs::copy_file(file.path(), run->p.dir / file.path().filename(),
                              fs::copy_options::overwrite_existing);
            run->p.ReopenPrefs();
        }
        run->Start();
        sync().writeDelaySeconds = 0.5f;
        sync().retrySeconds = 0.2f;
        if (!online) return;
        EXPECT_TRUE(Until([&] { return sync().pulls > 0 || sync().writes > 0; }));
        EXPECT_TRUE(Until([&] { return !sync().WritePending(); }));
    }
    ~Device() {
        run.reset();  // before the reader documents it uses
    }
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
    // Reads episode 1 to page index `page` and leaves it, then waits for the document's write.
    void ReadTo(int page) {
        const int before = sync().writes;
        run->OpenRow(story, 0);
        ASSERT_TRUE(Until([&] { return run->reading().DocumentLoaded(); }));
        run->viewer().GoToPage(page);
        run->Settle();
        run->reading().Back();
        run->Settle();
        ASSERT_TRUE(Until([&] { return sync().writes > before && !sync().WritePending(); }));
    }
    void WaitWritten(int before) {
        ASSERT_TRUE(Until([&] { return sync().writes > before && !sync().WritePending(); }));
    }
    // The preference files as the device leaves them when it closes. The app and then its store
    // end first, as they would with its process: until the store has folded its journal into
    // the file, a change acknowledged last may be only in the journal, which its thread rewrites
    // and removes meanwhile. This device is not used after it.
    fs::path KeepPrefs(const fs::path& folder) {
        run->Settle();
        run->p.NewScene();
        run->p.services.prefs = nullptr;
        run->p.prefs.reset();
        const fs::path kept =
            folder / ("prefs-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(kept);
        for (const auto& file : fs::directory_iterator(run->p.dir.path()))
            if (file.path().filename().string().rfind("prefs.json", 0) == 0)
                fs::copy_file(file.path(), kept / file.path().filename(),
                              fs::copy_options::overwrite_existing);
        return kept;
    }
};

TEST(Sync, ProgressFollowsTheReaderToAPairedDeviceAndNeverGoesBack) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    test::TempDir keep;

    // The first device: reads episode 1 to page 7 (index 6), likes s2, and makes a code.
    std::string code;
    fs::path firstPrefs;
    {
        Device first(server.port());
        ASSERT_FALSE(first.sync().credentials().Empty()) << "the device became a reader";
        first.ReadTo(6);
        const int before = first.sync().writes;
        first.run->profile().AddToWishList("s2");
        first.WaitWritten(before);
        bool made = false;
        first.sync().CreatePairingCode([&](const std::string& c, const std::string& error) {
            code = c;
            made = true;
            EXPECT_EQ(error, "");
        });
        ASSERT_TRUE(first.Until([&] { return made; }));
        ASSERT_EQ(code.size(), 8u);
        firstPrefs = first.KeepPrefs(keep.path());
    }

    // The second device: its own reader at first, with s3 liked; a wrong code changes nothing,
    // the right one makes it the first device's reader and it opens episode 1 at page 7.
    fs::path secondPrefs;
    {
        Device second(server.port());
        second.run->profile().AddToWishList("s3");
        const ReaderCredentials own = second.sync().credentials();
        std::optional<std::pair<bool, std::string>> wrong, right;
        second.sync().EnterCode("WRONGCDE", [&](bool ok, const std::string& m) {
            wrong = {ok, m};
        });
        ASSERT_TRUE(second.Until([&] { return wrong.has_value(); }));
        EXPECT_EQ(*wrong,
                  (std::pair<bool, std::string>{false, "That code is wrong or has expired"}));
        EXPECT_EQ(second.sync().credentials().id, own.id);

        second.sync().EnterCode(code, [&](bool ok, const std::string& m) { right = {ok, m}; });
        ASSERT_TRUE(second.Until([&] { return right.has_value(); }));
        EXPECT_TRUE(right->first) << right->second;
        EXPECT_NE(second.sync().credentials().id, own.id);
        ASSERT_TRUE(second.Until([&] { return second.run->user().GetPage("s1", "s1-e1") == 6; }));
        // The service's list first, then this device's own additions.
        EXPECT_EQ(second.run->user().wishlish, (std::vector<std::string>{"s2", "s3"}));

        second.run->OpenRow(second.story, 0);
        ASSERT_TRUE(second.Until([&] { return second.run->reading().DocumentLoaded(); }));
        EXPECT_EQ(second.run->viewer().CurrentPageIndex(), 6) << "opens where the reader left off";
        second.run->viewer().GoToPage(8);
        second.run->Settle();
        second.run->reading().Back();
        second.run->Settle();
        const int before = second.sync().writes;
        second.run->profile().RemoveFromWishlist("s2");  // after the first device liked it
        second.WaitWritten(before);
        secondPrefs = second.KeepPrefs(keep.path());
    }

    // The first device again, with its own older copy: the merge takes the further page and the
    // later wish-list change.
    {
        Device first(server.port(), firstPrefs);
        ASSERT_TRUE(first.Until([&] { return first.run->user().GetPage("s1", "s1-e1") == 8; }));
        EXPECT_EQ(first.run->user().wishlish, (std::vector<std::string>{"s3"}));
        // Paging back to an earlier page there does not lower the furthest page anywhere.
        first.ReadTo(2);
        EXPECT_EQ(first.run->user().GetPage("s1", "s1-e1"), 8);
    }
    {
        Device second(server.port(), secondPrefs);
        ASSERT_TRUE(second.Until([&] { return second.sync().pulls > 0; }));
        EXPECT_EQ(second.run->user().GetPage("s1", "s1-e1"), 8) << "the furthest page wins";
    }
}

// The profile screen: "Link another device" shows the code, the code typed into "Enter a code"
// on the other device links it; a wrong code says so.
TEST(Sync, TheProfileScreenLinksTwoDevicesWithACode) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    auto tap = [](Device& d, std::initializer_list<const char*> path) {
        SceneObject& profile = d.run->app.profileScreen->object();
        PointerInput pointer{*d.run->p.scene};
        ASSERT_TRUE(pointer.Click(ui::CenterOf(ReadingRun::Child(profile, path))));
        d.run->Frames(1);
    };
    std::string code;
    {
        Device first(server.port());
        first.run->profile().SaveProgress("s1", "s1-e1", 3, 10);
        first.WaitWritten(0);
        first.run->app.homeScreen->ShowProfile();
        first.run->Frames(2);
        tap(first, {"Scroll", "Content", "DeviceLinks", "LinkAnotherDevice"});
        Text& shown = *ReadingRun::Child(first.run->app.profileScreen->object(),
                                         {"Scroll", "Content", "DeviceLinks", "Code"})
                           .GetComponent<Text>();
        ASSERT_TRUE(first.Until([&] { return shown.text.rfind("Your code: ", 0) == 0; }))
            << shown.text;
        code = shown.text.substr(11, 9);  // "ABCD-2345"
    }
    Device second(server.port());
    second.run->app.homeScreen->ShowProfile();
    second.run->Frames(2);
    SceneObject& panel = ReadingRun::Child(second.run->app.profileScreen->object(),
                                           {"Scroll", "Content", "DeviceLinks"});
    InputField& field =
        *ReadingRun::Child(panel, {"EnterCode", "CodeInput"}).GetComponent<InputField>();
    Text& message = *ReadingRun::Child(panel, {"Message"}).GetComponent<Text>();
    tap(second, {"Scroll", "Content", "DeviceLinks", "EnterCode", "CodeInput"});
    ASSERT_TRUE(field.focused());
    field.Insert("ZZZZ-ZZZZ");
    tap(second, {"Scroll", "Content", "DeviceLinks", "EnterCode", "LinkButton"});
    ASSERT_TRUE(second.Until([&] { return message.text == "That code is wrong or has expired"; }))
        << message.text;
    field.SetText(code);
    tap(second, {"Scroll", "Content", "DeviceLinks", "EnterCode", "LinkButton"});
    ASSERT_TRUE(second.Until([&] {
        return message.text == "This device now reads as the same reader";
    })) << message.text;
    EXPECT_TRUE(second.Until([&] { return second.run->user().GetPage("s1", "s1-e1") == 3; }));
}

// A device that starts and reads while the service is down: the write is tried again until the
// service answers, and then the reader's document holds what was read.
TEST(Sync, WritesMadeOfflineGoThroughOnceTheServiceAnswers) {
    KAVLO_SERVICE_DATABASE(db);
    const int port = test::TestHttpServer::UnusedPort();
    Device device(port, {}, false);
    device.run->OpenRow(device.story, 0);
    ASSERT_TRUE(device.Until([&] { return device.run->reading().DocumentLoaded(); }));
    device.run->viewer().GoToPage(4);
    device.run->Settle();
    device.run->reading().Back();
    device.Until([] { return false; }, 1s);  // a few tries against nothing
    EXPECT_EQ(device.sync().writes, 0);
    EXPECT_TRUE(device.sync().WritePending()) << "still waiting to write";

    auto settings = db.Settings();
    settings.http.port = port;
    KavloServer server(settings);
    ASSERT_TRUE(device.Until([&] { return device.sync().writes > 0; }));
    const ReaderCredentials reader = device.sync().credentials();
    ASSERT_FALSE(reader.Empty());
    ServiceClient client({"http://127.0.0.1:" + std::to_string(port)});
    const ServiceResponse stored = client.Send("GET", "/v1/readers/" + reader.id, "",
                                               {"Authorization: Bearer " + reader.secret});
    ASSERT_EQ(stored.status, 200) << stored.body;
    const auto profile = User::FromJson(stored.body);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->GetPage("s1", "s1-e1"), 4);
}

// Two apps in one process, each with its own data folder, scene and profile, paired as one
// reader: changes made on both at once reach each other, none is lost, and after an exchange
// each (the first pulls again: the second's pull may have written what it lacked) they hold the
// same stored "userdata", byte for byte.
TEST(Sync, TwoAppsInOneProcessKeepTheirOwnProfilesAndConverge) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Device first(server.port());
    Device second(server.port());
    ASSERT_NE(&first.run->profile(), &second.run->profile());
    ASSERT_NE(first.run->p.dir.path(), second.run->p.dir.path());
    std::string code;
    first.sync().CreatePairingCode([&](const std::string& c, const std::string&) { code = c; });
    ASSERT_TRUE(first.Until([&] { return !code.empty(); }));
    std::optional<bool> linked;
    second.sync().EnterCode(code, [&](bool ok, const std::string&) { linked = ok; });
    ASSERT_TRUE(second.Until([&] { return linked.has_value(); }));
    ASSERT_TRUE(*linked);
    ASSERT_TRUE(second.Until([&] { return !second.sync().WritePending(); }));

    // Both change their own profile at the same time.
    const int written[2] = {first.sync().writes, second.sync().writes};
    first.run->profile().SaveProgress("s1", "s1-e1", 6, 10);
    first.run->profile().AddToWishList("s2");
    second.run->profile().SaveProgress("s2", "s2-e1", 0, 1);
    second.run->profile().AddToWishList("s3");
    EXPECT_EQ(first.run->user().GetStory("s2"), nullptr) << "each app has its own profile";
    EXPECT_EQ(second.run->user().GetPage("s1", "s1-e1"), 0);

    // Both apps run side by side until every write went through (one meets the other's write
    // first: 412, merge, write again).
    const auto both = [&](auto done) {
        return first.Until([&] {
            second.run->Seconds(0.05f);
            return done();
        });
    };
    ASSERT_TRUE(both([&] {
        return first.sync().writes > written[0] && second.sync().writes > written[1] &&
               !first.sync().WritePending() && !second.sync().WritePending();
    }));
    // Then one exchange each: a pull (and the write of what the service lacked).
    for (Device* device : {&first, &second, &first}) {
        const int pulls = device->sync().pulls;
        device->sync().Pull();
        ASSERT_TRUE(both([&] {
            return device->sync().pulls > pulls && !first.sync().WritePending() &&
                   !second.sync().WritePending();
        }));
    }
    for (Device* device : {&first, &second}) {
        const User& user = device->run->user();
        EXPECT_EQ(user.GetPage("s1", "s1-e1"), 6);
        EXPECT_EQ(user.GetEpisodeProgress("s2", "s2-e1"), 1.0f);
        EXPECT_TRUE(user.IsInWishList("s2"));
        EXPECT_TRUE(user.IsInWishList("s3"));
        device->run->profile().WaitForStore();
        ASSERT_TRUE(device->run->p.prefs->Flush());
    }
    const std::string stored = first.run->p.prefs->GetString("userdata");
    EXPECT_EQ(stored, first.run->user().ToJson());
    EXPECT_EQ(stored, second.run->p.prefs->GetString("userdata"));
}

// The service takes no document this large: the write is refused (413) once, the reader is told
// in plain words, and nothing is sent again however long the app runs; the profile stays whole
// on the device.
TEST(Sync, ADocumentTheServiceRefusesIsReportedAndNotSentAgain) {
    KAVLO_SERVICE_DATABASE(db);
    auto settings = db.Settings();
    settings.readers.maxDocumentBytes = 4096;
    KavloServer server(settings);
    Device device(server.port());
    ASSERT_EQ(device.sync().refusals, 0) << "a small first profile goes through";
    const int written = device.sync().writes;
    device.run->profile().Change([](User& user) {
        for (int i = 0; i < 100; ++i) user.SaveProgress("story-" + std::to_string(i), "e", 1, 9);
    });
    ASSERT_TRUE(device.Until([&] { return device.sync().refusals > 0; }));
    const Text& message = *device.run->app.storyLinkOpener->message;
    EXPECT_TRUE(message.object().activeInHierarchy());
    EXPECT_EQ(message.text,
              "Kavlo could not sync your reading: the service takes no profile this large");

    // Two minutes of the app's time, with more reading: retries would have come by now.
    device.run->profile().SaveProgress("s1", "s1-e1", 5, 10);
    for (int i = 0; i < 24; ++i) device.run->Seconds(5);
    device.run->Settle();
    EXPECT_EQ(device.sync().refusals, 1);
    EXPECT_EQ(device.sync().writes, written);
    EXPECT_FALSE(device.sync().WritePending());
    EXPECT_EQ(device.run->user().stories.size(), 101u) << "kept on the device";
}

// Another device writes the reader's document after this one read it: this device's next write
// names the version it read, is refused with 412, and the app reads, merges and writes again,
// so the service ends with both devices' changes.
TEST(Sync, AWriteOverAnOlderVersionIsMergedAndWrittenAgain) {
    KAVLO_SERVICE_DATABASE(db);
    KavloServer server(db.Settings());
    Device device(server.port());
    const ReaderCredentials reader = device.sync().credentials();
    ASSERT_FALSE(reader.Empty());
    ServiceClient client({"http://127.0.0.1:" + std::to_string(server.port())});
    const std::vector<std::string> auth = {"Authorization: Bearer " + reader.secret};
    User other;
    other.AddToWishList("s3");
    other.SaveProgress("s2", "s2-e1", 0, 1);
    ASSERT_EQ(
        client.Send("PUT", "/v1/readers/" + reader.id, ReaderDocument::Write(other), auth).status,
        204);

    const int before = device.sync().writes;
    device.run->profile().AddToWishList("s2");
    device.WaitWritten(before);
    EXPECT_EQ(device.sync().conflicts, 1);
    EXPECT_TRUE(device.run->user().IsInWishList("s3")) << "the other device's change merged in";
    const ServiceResponse stored = client.Send("GET", "/v1/readers/" + reader.id, "", auth);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body, ReaderDocument::Write(device.run->user())) << "the same text";
    const auto profile = ReaderDocument::Read(stored.body);
    EXPECT_TRUE(profile->IsInWishList("s2") && profile->IsInWishList("s3"));
    EXPECT_EQ(profile->GetPage("s2", "s2-e1"), 0);
    EXPECT_NE(profile->GetStory("s2"), nullptr);
}

}  // namespace
}  // namespace kavlo
