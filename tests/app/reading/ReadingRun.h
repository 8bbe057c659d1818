#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/classes/UserLoader.h"
#include "app/managers/AdsManager.h"
#include "app/managers/AppManager.h"
#include "app/managers/DynamicLinksManager.h"
#include "app/managers/EventsManager.h"
#include "app/managers/NotificationManager.h"
#include "app/managers/StorageManager.h"
#include "app/scene/AdOverlayBuilder.h"
#include "app/scene/AppScene.h"
#include "app/ui/AdOverlay.h"
#include "app/ui/EpisodeItem.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryCoverScreen.h"
#include "app/util/Const.h"
#include "platform/ads/AdNetworkSimulator.h"
#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/SqliteEventLog.h"
#include "platform/filestore/FileStore.h"
#include "platform/filestore/HttpFileStore.h"
#include "platform/links/StoreLinkService.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UiFactory.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"
#include "support/TestCatalogue.h"
#include "support/TestHttpServer.h"
#include "support/TestPdf.h"

namespace kavlo::test {

// What an event says, without its time and install: name, parameter name and value.
struct Logged {
    std::string name;
    std::optional<AnalyticsParameter> parameter;
    bool operator==(const Logged&) const = default;
};

inline Logged Ev(std::string name) { return {std::move(name), std::nullopt}; }
inline Logged Ev(std::string name, std::string parameter, std::string value) {
    return {std::move(name), AnalyticsParameter{std::move(parameter), std::move(value)}};
}
// Progress values are 32-bit fractions widened to 64 bits.
inline Logged Ev(std::string name, std::string parameter, float value) {
    return {std::move(name), AnalyticsParameter{std::move(parameter), static_cast<double>(value)}};
}

inline std::ostream& operator<<(std::ostream& out, const Logged& e) {
    out << e.name;
    if (e.parameter) {
        out << "(" << e.parameter->name << " = ";
        if (const auto* text = std::get_if<std::string>(&e.parameter->value))
            out << '"' << *text << '"';
        else
            out << std::get<double>(e.parameter->value);
        out << ")";
    }
    return out;
}

// Ads that never fill: no interstitial is ever ready and no rewarded video is available.
inline AdSimulatorSettings NoAds() {
    AdSimulatorSettings s;
    s.interstitialFillRate = 0;
    s.rewardedVideoFillRate = 0;
    s.seed = 1;
    return s;
}

// Ads that are ready a second after they are requested.
inline AdSimulatorSettings QuickAds() {
    AdSimulatorSettings s;
    s.interstitialReadySeconds = 1;
    s.rewardedVideoReadySeconds = 1;
    s.interstitialClosableAfterSeconds = 1;
    s.rewardedVideoClosableAfterSeconds = 1;
    s.seed = 1;
    return s;
}

// One run of the whole app on real parts: the platform with a preference file, the embedded
// catalogue (SQLite) with the local bucket and the picture downloader, the PDF engine, the
// analytics event log (SQLite), the local ad network, short links in the catalogue, and the
// app's own scene. Start() builds and loads the scene, which starts the app.
struct ReadingRun {
    AppPlatform p;
    std::unique_ptr<FileStore> files;  // UseFileStore's; outlives the pictures that read it
    AppPictures pictures;
    TestCatalogue catalogue;
    PdfEngine pdf;
    std::unique_ptr<EventLogAnalytics> analytics;
    std::unique_ptr<AdNetworkSimulator> ads;
    std::unique_ptr<StoreLinkService> links;
    std::unique_ptr<HttpFileStore> http;
    AppScene app;

    explicit ReadingRun(DevicePlatform platform = DevicePlatform::Desktop,
                        AdSimulatorSettings adSettings = NoAds())
        : p(platform), pictures(p), catalogue(p, pictures) {
        p.services.pdf = &pdf;
        EventLogAnalytics::Options options;
        options.collectionEnabled = true;
        analytics = std::make_unique<EventLogAnalytics>(
            std::make_unique<SqliteEventLog>(std::filesystem::path(p.DataPath()) / "analytics.db"),
            "install-test", options);
        p.services.analytics = analytics.get();
        ads = std::make_unique<AdNetworkSimulator>(adSettings);
        p.services.ads = ads.get();
        links = std::make_unique<StoreLinkService>(*catalogue.store, p.tasks,
                                                   DeploymentSettings().DeeplinkDomain());
        p.services.links = links.get();
    }
    ~ReadingRun() {
        p.tasks.RunUntilIdle(std::chrono::seconds(10));
        p.scene.reset();  // the components let go of the services first
        p.driver.reset();
        p.services.links = nullptr;
        p.services.ads = nullptr;
        p.services.analytics = nullptr;
        p.services.pdf = nullptr;
    }

    // Episode files come from `server` over HTTP (the HTTP file store adapter): object
    // gs://HOST/a/b.pdf is fetched from the server's path /a/b.pdf. Pictures stay in the bucket.
    void UseHttpFiles(TestHttpServer& server) {
        HttpFileStore::Options options;
        options.baseUrl = server.BaseUrl();
        http = std::make_unique<HttpFileStore>(p.tasks, options);
        p.services.files = http.get();
    }
    static std::string HttpPath(const std::string& file) { return "/" + file; }

    // Episode files and pictures both come from `store` (the file store a configuration names),
    // the pictures through a picture downloader of their own over it.
    void UseFileStore(std::unique_ptr<FileStore> store) {
        files = std::move(store);
        p.services.files = files.get();
        pictures.images.reset();
        pictures.downloader = std::make_unique<CachingImageDownloader>(
            p.tasks, files.get(),
            CachingImageDownloader::OptionsFromConfiguration(
                p.config, std::filesystem::path(p.DataPath()) / "picture-cache"));
        pictures.images = std::make_unique<RecordingImageDownloader>(*pictures.downloader);
        p.services.images = pictures.images.get();
    }

    // Builds and loads the app's scene and runs it until the home screen is shown.
    void Start() {
        StorageManager::InReview = false;  // a new process starts with it false
        NotificationManager::storyID = "";
        app = BuildAppScene(*p.scene);
        p.scene->Load();
        Settle();
        // The splash fades out over its first seconds; taps reach the screens after that.
        for (int frame = 0;
             frame < 60 * 10 && app.screens->splash && app.screens->splash->activeSelf(); ++frame)
            p.driver->Frame();
        Settle();
    }
    // A restart of the app on the same data folder: a new scene, the preference file read again.
    void Restart() {
        Settle();
        p.NewScene();  // the app before ends, and its profile with it
        p.ReopenPrefs();
        Start();
    }
    void Settle() { ASSERT_TRUE(p.driver->RunUntilIdle()); }
    void Frames(int n) { p.driver->Frames(n); }
    void Seconds(float s) { p.driver->Advance(s); }

    StoryCoverScreen& cover() const { return *app.storyCoverScreen; }
    ReadingScreen& reading() const { return *app.readingScreen; }
    PdfViewer& viewer() const { return *reading().pdfViewer; }
    ReaderProfile& profile() const { return ReaderProfile::Of(p.scene->context()); }
    const User& user() const { return profile().Current(); }

    // A control below the cover or reading screen, by its path of names.
    static SceneObject& Child(SceneObject& root, std::initializer_list<const char*> path) {
        SceneObject* at = &root;
        for (const char* name : path) {
            at = at->FindChild(name);
            if (!at) throw std::runtime_error(std::string("no object ") + name);
        }
        return *at;
    }
    Button& CoverButton(const char* name) const {
        return *Child(cover().object(), {"Column", name}).GetComponent<Button>();
    }
    Button& ReadingButton(const char* name) const {
        return *Child(reading().object(), {"TopBar", "Controls", name}).GetComponent<Button>();
    }
    Text& Toast() const {
        return *Child(cover().object(), {"Column", "ShareToast", "Text"}).GetComponent<Text>();
    }

    // The episode file of story `id`, episode `n`, in the bucket (as the publishing tool names
    // it), with `pages` pages.
    std::string EpisodeFile(const std::string& id, int n) const {
        return "episodes/" + id + "/" + std::to_string(n) + ".pdf";
    }
    void PutEpisodePdf(const std::string& file, int pages) {
        const auto path = pictures.bucket->BucketFolder(TestCatalogue::Host()) / file;
        std::filesystem::create_directories(path.parent_path());
        TestPdfOptions options;
        options.pages = pages;
        options.lines = 4;
        WriteTestPdf(path, options);
    }
    // The same file already on the device (as a finished download leaves it).
    void PutCachedPdf(const std::string& file, int pages) {
        const auto path = std::filesystem::path(p.DataPath()) / file;
        std::filesystem::create_directories(path.parent_path());
        TestPdfOptions options;
        options.pages = pages;
        options.lines = 4;
        WriteTestPdf(path, options);
    }

    // A story map as the gateway delivers it, with one episode per page count: episode n has
    // "id" <id>-e<n>, "index" n, "name" "Episode n", "file" as EpisodeFile, "ad" false.
    static DocumentMap StoryMap(const std::string& id, size_t episodes) {
        ValueList list;
        for (size_t i = 1; i <= episodes; ++i) {
            const std::string n = std::to_string(i);
            list.emplace_back(DocumentMap{{"id", Value(id + "-e" + n)},
                                          {"index", Value(static_cast<int64_t>(i))},
                                          {"name", Value("Episode " + n)},
                                          {"file", Value("episodes/" + id + "/" + n + ".pdf")},
                                          {"ad", Value(false)}});
        }
        return DocumentMap{{"id", Value(id)},
                           {"name", Value("Story " + id)},
                           {"author", Value("Author of " + id)},
                           {"landscape_icon", Value(TestCatalogue::PictureUrl(id, "landscape"))},
                           {"publish", Value(true)},
                           {"episodes", Value(std::move(list))}};
    }
    static DocumentMap EpisodeOf(const DocumentMap& story, size_t index) {
        return story.At("episodes").AsList().at(index).AsMap();
    }

    // Shows the cover of `story` and opens its episode row `index` (0 = the first), as a tap
    // on the row does; runs until the document is loaded (or everything is idle).
    void OpenRow(const DocumentMap& story, size_t index) {
        cover().SetData(story);
        cover().episodeItems.at(index)->OnSelect();
        Settle();
    }

    // Every event stored so far, in the order logged, without times.
    std::vector<Logged> Events() {
        EXPECT_TRUE(analytics->Flush());
        std::vector<AnalyticsEvent> events;
        const EventLogError error = analytics->log().ReadAll(events);
        EXPECT_TRUE(error.Ok()) << error.message;
        std::vector<Logged> out;
        for (const auto& e : events) out.push_back({e.name, e.parameter});
        return out;
    }
    // Events logged from now on (Events() minus what came before).
    size_t EventMark() { return Events().size(); }
    std::vector<Logged> EventsSince(size_t mark) {
        auto all = Events();
        return {all.begin() + static_cast<long>(std::min(mark, all.size())), all.end()};
    }

    // The reader profile as the preference file and its journal hold it now.
    User StoredProfile() {
        FilePreferenceStore stored(p.dir / "prefs.json");
        auto loaded = UserLoader::LoadPatched(stored.GetPatched(Const::PrefsKey),
                                              stored.GetPatched(ProfileChanges::PrefsKey),
                                              PlatformServices{});
        EXPECT_NE(loaded.outcome, UserLoader::Result::Outcome::Unreadable);
        return loaded.user;
    }
};

}  // namespace kavlo::test
