/*
 * Builds the runtime over a temporary data folder and checks which services the configuration
 * selects, where they keep their data and which settings are refused. A test constructs the
 * runtime, where bad settings already throw, then installs it where services are needed and uses
 * them through the runtime. Downloads finish while the runtime's task system is being run, which
 * the Download helper does. The temporary folder is declared before the runtime, so the runtime is
 * destroyed while its files still exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cmd/common/PlatformRuntime.h"
#include "platform/ads/AdNetworkSimulator.h"
#include "platform/analytics/EventLogAnalytics.h"
#include "platform/analytics/SqliteEventLog.h"
#include "platform/docstore/DocumentStore.h"
#include "platform/filestore/FileStore.h"
#include "platform/links/StoreLinkService.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/push/NotifyingPushService.h"
#include "platform/push/NullPushService.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a comparison with expected text fails without a crash.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Downloads one object through the installed file store and returns how it ended.
DownloadResult Download(PlatformRuntime& runtime, const std::string& object, const fs::path& to) {
    // Empty until the callback runs, which tells "never answered" from a failed download. The
    // callback writes to this local by reference, so the tasks have to be run to idle before the
    // function returns.
    std::optional<DownloadResult> result;
    runtime.services().files->DownloadToFile(object, "file://" + to.string(), nullptr,
                                             [&](const DownloadResult& r) { result = r; });
    EXPECT_TRUE(runtime.tasks().RunUntilIdle(10s));
    EXPECT_TRUE(result.has_value());
    // The checks above do not stop the function, so a default result stands in when no answer
    // came.
    return result.value_or(DownloadResult{});
}

TEST(PlatformRuntime, InstallsTheLocalBucketByDefaultAndThePdfEngine) {
    test::TempDir dir;
    {
        // The inner block ends the runtime before the folder is removed.
        PlatformRuntime runtime(dir.path(), Configuration());
        runtime.Install();
        ASSERT_NE(runtime.services().files, nullptr);
        ASSERT_NE(runtime.services().images, nullptr);
        ASSERT_NE(runtime.services().pdf, nullptr);
        EXPECT_EQ(runtime.Context().services, &runtime.services());
        EXPECT_EQ(runtime.Context().settings, &runtime.settings());

        fs::create_directories(dir / "bucket/shelf");
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // download starts.
        std::ofstream(dir / "bucket/shelf/note.txt") << "local";
        const DownloadResult got = Download(runtime, "gs://shelf/note.txt", dir / "got.txt");
        EXPECT_TRUE(got.Completed()) << got.message;
        EXPECT_EQ(ReadFile(dir / "got.txt"), "local");

        test::WriteTestPdf(dir / "three.pdf");
        auto opened = runtime.services().pdf->Open((dir / "three.pdf").string());
        ASSERT_TRUE(opened.Ok()) << opened.error.message;
        EXPECT_EQ(opened.value->PageCount(), 3);
    }
}

TEST(PlatformRuntime, TakesTheFileStoreTheConfigurationNames) {
    test::TempDir dir;
    test::TestHttpServer server;
    server.ServeBody("/cdn/shelf/note.txt", "remote");
    Configuration config;
    config.SetString("filestore.kind", "http");
    config.SetString("filestore.baseUrl", server.Url("/cdn/{host}"));
    PlatformRuntime runtime(dir.path(), config);
    runtime.Install();

    const DownloadResult got = Download(runtime, "gs://shelf/note.txt", dir / "got.txt");
    EXPECT_TRUE(got.Completed()) << got.message;
    EXPECT_EQ(ReadFile(dir / "got.txt"), "remote");
    // One request for the whole download also shows that the bytes came from the server and not
    // from the local bucket.
    EXPECT_EQ(server.RequestCount("/cdn/shelf/note.txt"), 1u);
}

// A 200 answer that is not the episode never lands as the episode file, and nothing of it is
// left: once the server is right, the next download brings the episode.
TEST(PlatformRuntime, AnEpisodeLandsOnlyAsAPdfWithPages) {
    test::TempDir dir;
    test::TestHttpServer server;
    test::WriteTestPdf(dir / "good.pdf", {.pages = 2});
    const std::string good = ReadFile(dir / "good.pdf");
    // The test needs KAVLO_SOURCE_DIR in the environment, because the PDF without pages is read
    // from the source tree.
    const std::string fixtures =
        std::string(std::getenv("KAVLO_SOURCE_DIR")) + "/fuzz/regressions/pdf/";
    Configuration config;
    config.SetString("filestore.kind", "http");
    config.SetString("filestore.baseUrl", server.Url("/cdn/{host}"));
    PlatformRuntime runtime(dir.path(), config);
    runtime.Install();
    const fs::path episode = dir / "files/tide/ep1.pdf";
    fs::create_directories(episode.parent_path());

    struct Case {
        const char* name;
        test::TestHttpServer::Route route;
    };
    const auto body = [](std::string text) {
        test::TestHttpServer::Route route;
        route.body = std::move(text);
        return route;
    };
    test::TestHttpServer::Route cut = body(good);
    cut.cutAfter = good.size() / 2;  // a short body under the full Content-Length
    // "The first half" arrives complete by its own length, so looking into the PDF is what exposes
    // it, whereas "cut short" breaks off in transfer. The file without pages goes further still:
    // an episode must have at least one page.
    const Case cases[] = {
        {"an error page", body("<!doctype html><p>Try again later</p>")}, {"empty", body("")},
        {"the first half", body(good.substr(0, good.size() / 2))},        {"cut short", cut},
        {"no pages", body(ReadFile(fixtures + "no-pages.pdf"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Set("/cdn/shelf/ep1.pdf", c.route);
        const DownloadResult got = Download(runtime, "gs://shelf/ep1.pdf", episode);
        EXPECT_TRUE(got.Faulted());
        EXPECT_FALSE(fs::exists(episode));
        // A default-constructed iterator is the end iterator, so equality means an empty folder.
        // Hidden files are listed too, so a leftover temporary file would show.
        EXPECT_EQ(fs::directory_iterator(episode.parent_path()), fs::directory_iterator())
            << "nothing of the body is left";
    }
    // The same address, target and runtime as in the failed rounds, so a remembered failure would
    // show here.
    server.ServeBody("/cdn/shelf/ep1.pdf", good);
    const DownloadResult got = Download(runtime, "gs://shelf/ep1.pdf", episode);
    EXPECT_TRUE(got.Completed()) << got.message;
    EXPECT_EQ(ReadFile(episode), good);
}

// What killed downloads left in the episode files and the picture cache goes at the next start;
// files of the running app, and finished files, stay.
TEST(PlatformRuntime, TemporaryFilesOlderThanTheAppAreRemoved) {
    test::TempDir dir;
    const fs::path files = dir / "files/tide";
    const fs::path pictures = dir / "cache/pictures";
    fs::create_directories(files);
    fs::create_directories(pictures);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // These names begin with a dot and end in ".part"; notes.part below lacks the dot and must
    // survive although it is just as old.
    const std::vector<fs::path> stale = {files / ".ep1.pdf.a1B2c3.part",
                                         files / ".ep2.pdf.verify.part",
                                         pictures / ".3f9a.png.Zz9Yy8.part"};
    for (const auto& file : stale) {
        std::ofstream(file) << "half";
        // The time is set after the stream has closed, since writing would bring it back to now.
        fs::last_write_time(file, old);
    }
    std::ofstream(files / "ep3.pdf") << "kept";
    fs::last_write_time(files / "ep3.pdf", old);
    std::ofstream(files / "notes.part") << "not a download's";
    fs::last_write_time(files / "notes.part", old);

    Configuration config;
    config.SetString("images.cacheDir", pictures.string());
    PlatformRuntime runtime(dir.path(), config);
    // Written after the runtime was constructed, so the file is newer than the app's start. Moving
    // this line above the construction would make it count as stale.
    std::ofstream(files / ".ep4.pdf.q1W2e3.part") << "the running app's";
    runtime.RemoveStaleTemporaryFiles();
    for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(files / "ep3.pdf"));
    EXPECT_TRUE(fs::exists(files / "notes.part"));
    EXPECT_TRUE(fs::exists(files / ".ep4.pdf.q1W2e3.part"));
}

TEST(PlatformRuntime, RefusesAnUnknownFileStoreKind) {
    test::TempDir dir;
    Configuration config;
    config.SetString("filestore.kind", "ftp");
    // The constructor itself throws, so a wrong configuration is refused before anything is
    // installed.
    EXPECT_THROW(PlatformRuntime(dir.path(), config), std::invalid_argument);
    config.SetString("filestore.kind", "http");  // without a base URL
    EXPECT_THROW(PlatformRuntime(dir.path(), config), std::invalid_argument);
}

TEST(PlatformRuntime, TheDefaultsKeepEverythingInTheDataFolder) {
    test::TempDir dir;
    {
        PlatformRuntime runtime(dir / "data", Configuration());
        runtime.Install();
        const PlatformServices& p = runtime.services();
        EXPECT_EQ(p.analytics, &runtime.analytics());
        EXPECT_EQ(p.ads, &runtime.ads());
        EXPECT_EQ(p.documents, &runtime.documents());
        EXPECT_EQ(p.links, &runtime.links());
        // The runtime's own push service and the one handed to the app differ: the app gets a
        // notifying service even when there is no broker.
        EXPECT_NE(dynamic_cast<NullPushService*>(&runtime.push()), nullptr) << "no broker: no push";
        EXPECT_NE(dynamic_cast<NotifyingPushService*>(p.push), nullptr)
            << "the app's push messaging shows desktop notifications";
        EXPECT_EQ(runtime.links().domain(), "https://kavlo.link.example");
        EXPECT_EQ(runtime.documents().Describe(),
                  "sqlite:" + (dir / "data" / "catalogue.sqlite").string());
        EXPECT_FALSE(runtime.analytics().AnalyticsCollectionEnabled()) << "the app switches it on";

        // Collection is off at first, so it is switched on before the event is logged.
        runtime.analytics().SetAnalyticsCollectionEnabled(true);
        runtime.analytics().LogEvent("story_start", "abc", "start");
        // Flushing and then leaving the block puts the event into the database before a separate
        // reader opens it.
        ASSERT_TRUE(runtime.analytics().Flush());
    }
    std::vector<AnalyticsEvent> events;
    ASSERT_TRUE(SqliteEventLog(dir / "data" / "analytics.db").ReadAll(events).Ok());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "story_start");

    // The same install id on the next run of the same data folder.
    PlatformRuntime again(dir / "data", Configuration());
    // The id is kept in the data folder; one made up per run would differ here.
    EXPECT_EQ(again.analytics().installId(), events[0].installId);
}

TEST(PlatformRuntime, TheConfigurationChoosesAndRefusesWhatIsWrong) {
    test::TempDir dir;
    // The relative "sqlite:events/log.db" is resolved against the data folder, not the working
    // folder, and the link domain loses its trailing slash.
    auto config = Configuration::FromText(
        R"({"ads": {"interstitialReadySeconds": 7, "rewardedVideoFillRate": 0.25},
            "analytics": {"url": "sqlite:events/log.db"},
            "deployment": {"deeplinkDomain": "https://links.read.example/"}})");
    std::filesystem::create_directories(dir / "data" / "events");
    {
        PlatformRuntime runtime(dir / "data", config);
        runtime.Install();
        EXPECT_EQ(runtime.ads().settings().interstitialReadySeconds, 7);
        EXPECT_EQ(runtime.ads().settings().rewardedVideoFillRate, 0.25);
        EXPECT_EQ(runtime.analytics().log().Describe(),
                  "sqlite:" + (dir / "data" / "events" / "log.db").string());
        EXPECT_EQ(runtime.links().domain(), "https://links.read.example");
    }
    // Port 0 is refused even though no push host is set, so the value is checked whether or not
    // push is in use.
    for (const char* bad : {R"({"analytics": {"url": "mysql://db"}})", R"({"push": {"port": 0}})",
                            R"({"store": {"url": "mongodb://db"}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PlatformRuntime(dir / "data", Configuration::FromText(bad)),
                     std::invalid_argument);
    }
}

TEST(PlatformRuntime, OneRunServesTheLinkHandOffOfItsDataFolder) {
    test::TempDir dir;
    // Stays alive to the end of the test: the second runtime is turned away because this one still
    // serves the same data folder.
    PlatformRuntime first(dir / "data", Configuration());
    first.Install();
    std::string why;
    EXPECT_EQ(first.ServeLinkHandoff(why), LinkHandoffServer::StartError::None) << why;
    // A second runtime on the same folder may be constructed; the clash comes when it tries to
    // serve.
    PlatformRuntime second(dir / "data", Configuration());
    EXPECT_EQ(second.ServeLinkHandoff(why), LinkHandoffServer::StartError::AlreadyRunning);
    EXPECT_NE(why.find("another Kavlo runs"), std::string::npos) << why;
}

}  // namespace
}  // namespace kavlo
