/*
 * Checks how StorageManager fetches episode files and cover pictures, using a real HTTP file store
 * and image downloader against a local test server. Delivery wires these into a scene;
 * RecordingFileStore sits between the manager and the HTTP store and keeps what was asked and
 * reported, to be compared with what the caller received in FileCall. LoadFile and LoadImage
 * answer through callbacks, some before the call returns and others while the driver runs, and
 * several tests look in between to tell the two apart. The static InReview switch outlives a
 * scene, so Delivery's destructor resets it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "app/managers/StorageManager.h"
#include "platform/filestore/HttpFileStore.h"
#include "platform/images/CachingImageDownloader.h"
#include "platform/images/TestPictures.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/ui/Fitters.h"
#include "platform/ui/Image.h"
#include "support/AppPlatform.h"
#include "support/TestHttpServer.h"

namespace kavlo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Forwards to the real HTTP file store and records what the manager asked of it and the raw
// progress reports it got back. `reportTotalAs` stands for a store that announces another total.
class RecordingFileStore : public FileStore {
  public:
    explicit RecordingFileStore(FileStore& inner) : inner_(inner) {}

    std::vector<std::string> objects;
    std::vector<std::string> destinations;
    std::vector<std::pair<int64_t, int64_t>> reports;
    std::optional<int64_t> reportTotalAs;

    void DownloadToFile(const std::string& objectUrl, const std::string& destinationFileUrl,
                        ProgressHandler onProgress, CompletionHandler onComplete,
                        std::optional<CancellationToken> cancellation) override {
        objects.push_back(objectUrl);
        destinations.push_back(destinationFileUrl);
        // The wrapped handler captures this, so the recorder has to stay alive until its downloads
        // have ended; Delivery's destructor runs the tasks to idle for that.
        inner_.DownloadToFile(
            objectUrl, destinationFileUrl,
            [this, onProgress](int64_t bytes, int64_t total) {
                if (reportTotalAs) total = *reportTotalAs;
                reports.emplace_back(bytes, total);
                if (onProgress) onProgress(bytes, total);
            },
            std::move(onComplete), std::move(cancellation));
    }

  private:
    FileStore& inner_;
};

// What one LoadFile call handed back, and when.
struct FileCall {
    std::vector<float> fractions;
    std::vector<std::string> paths;
    bool pathBeforeReturn = false;
    bool progressAfterPath = false;
    bool returned = false;
};

// A file that cannot be opened reads as an empty string, so a check for an empty file needs a
// separate look at whether it exists.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string Bytes(size_t size) {
    std::string body(size, '\0');
    // A pattern that repeats after 26 bytes: offsets 0 to 4 give a, h, o, v, c (4 * 7 = 28, and 28
    // % 26 = 2). 64 KiB is no multiple of 26, so chunks written in the wrong place would change
    // the content.
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
    return body;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception. The order of entries is unspecified, which matters once a test expects more than
    // one name.
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

SpritePtr MakeSprite(const std::string& name, int width, int height) {
    auto sprite = std::make_shared<Sprite>();
    sprite->name = name;
    sprite->textureWidth = width;
    sprite->textureHeight = height;
    return sprite;
}

constexpr const char* kBucket = "gs://episodes.test";

// The manager on a scene, episodes through the HTTP file store from a server on 127.0.0.1,
// pictures through the caching downloader; the episode objects are served under "/episodes".
struct Delivery {
    // Members are built from top to bottom and destroyed from bottom to top, so the wrapped HTTP
    // store outlives the recorder that refers to it. log comes into being before the constructor's
    // body runs, so lines logged while the scene loads count too; tests that expect an exact
    // number rely on a silent start.
    test::AppPlatform p;
    test::TestHttpServer server;
    std::unique_ptr<HttpFileStore> http;
    std::unique_ptr<RecordingFileStore> files;
    std::unique_ptr<CachingImageDownloader> images;
    StorageManager* storage = nullptr;
    LogRecorder log;

    explicit Delivery(DevicePlatform platform = DevicePlatform::Desktop) : p(platform) {
        // The bucket has to be in the configuration before the settings are derived from it, and
        // both before the scene loads the manager.
        p.config.SetString("deployment.bucketPath", kBucket);
        p.settings = DeploymentSettings::FromConfiguration(p.config);
        HttpFileStore::Options options;
        // The bucket part of an object's URL is replaced by this base: ep1.pdf in the bucket is
        // requested as /episodes/ep1.pdf.
        options.baseUrl = server.Url("/episodes");
        options.transfer.connectTimeout = 2s;
        options.transfer.lowSpeedTime = 2s;
        http = std::make_unique<HttpFileStore>(p.tasks, options);
        files = std::make_unique<RecordingFileStore>(*http);
        p.services.files = files.get();
        MakeImageDownloader();

        auto& holder = p.scene->CreateObject("StorageManager");
        storage = &holder.AddComponent<StorageManager>();
        // The three pictures have different ratios, 16 / 16 = 1, 30 / 60 = 0.5 and 300 / 200 =
        // 1.5, so a fitter's ratio tells which one it was fitted to.
        storage->waitingSprite = MakeSprite("waiting", 16, 16);
        storage->errorSprite = MakeSprite("error", 30, 60);
        storage->placeHolderImage = MakeSprite("placeholder", 300, 200);
        p.scene->Load();
    }
    ~Delivery() {
        StorageManager::InReview = false;
        // Running downloads still refer to the stores and the downloader, so they are brought to
        // an end before anything is destroyed.
        p.tasks.RunUntilIdle(10s);
        images.reset();
    }

    // A new downloader on the same cache folder, as the next run of the app has.
    void MakeImageDownloader() {
        // The old downloader goes first, so that two never share the cache folder. On a repeat
        // call the services hold a dangling pointer until the new one is stored below, so nothing
        // may load a picture in between.
        images.reset();
        auto options =
            CachingImageDownloader::OptionsFromConfiguration(p.config, p.dir / "picture-cache");
        options.transfer.connectTimeout = 2s;
        options.transfer.lowSpeedTime = 2s;
        images = std::make_unique<CachingImageDownloader>(p.tasks, nullptr, options);
        p.services.images = images.get();
    }

    std::shared_ptr<FileCall> Load(const std::string& relativePath) {
        auto call = std::make_shared<FileCall>();
        storage->LoadFile(
            relativePath,
            [call](float fraction) {
                call->fractions.push_back(fraction);
                if (!call->paths.empty()) call->progressAfterPath = true;
            },
            [call](const std::string& path) {
                call->paths.push_back(path);
                if (!call->returned) call->pathBeforeReturn = true;
            });
        // Set after LoadFile returns, so a path callback that finds it false ran inside the call.
        call->returned = true;
        return call;
    }
    std::shared_ptr<FileCall> LoadAndWait(const std::string& relativePath) {
        auto call = Load(relativePath);
        EXPECT_TRUE(p.driver->RunUntilIdle(20s));
        return call;
    }

    // Joined as plain text without resolving "..", because the manager hands back the path in that
    // form.
    std::string Local(const std::string& cleaned) const { return p.DataPath() + "/" + cleaned; }

    Image& Slot(bool withFitter) {
        auto& object = p.scene->CreateObject("slot");
        auto& image = object.AddComponent<Image>();
        if (withFitter) object.AddComponent<AspectRatioFitter>();
        return image;
    }
};

// --- LoadFile -----------------------------------------------------------------------------------

TEST(StorageManagerLoadFile, ReportsProgressInOrderThenHandsBackTheLocalPath) {
    Delivery d;
    const std::string body = Bytes(1 << 20);
    test::TestHttpServer::Route route;
    route.body = body;
    // 1 MiB in 64 KiB chunks makes 16 chunks; the pause of 25 ms between them spreads the body
    // over some 400 ms, so the store has time for several reports.
    route.chunkBytes = 64 << 10;
    route.chunkDelay = 25ms;
    d.server.Set("/episodes/ep1.pdf", route);

    auto call = d.LoadAndWait("ep1.pdf");

    ASSERT_EQ(call->paths, std::vector<std::string>{d.Local("ep1.pdf")});
    EXPECT_FALSE(call->pathBeforeReturn);
    EXPECT_FALSE(call->progressAfterPath);
    EXPECT_EQ(ReadFile(d.Local("ep1.pdf")), body);
    EXPECT_EQ(d.files->objects, std::vector<std::string>{std::string(kBucket) + "/ep1.pdf"});

    // One fraction per report of the store, in its order, computed in single precision.
    ASSERT_EQ(call->fractions.size(), d.files->reports.size());
    ASSERT_GE(call->fractions.size(), 3u) << "a slow body gives several reports";
    for (size_t i = 0; i < call->fractions.size(); ++i) {
        const auto [bytes, total] = d.files->reports[i];
        EXPECT_EQ(total, static_cast<int64_t>(body.size()));
        // Exact equality is meant: the test repeats the same conversion to float and the same
        // division, so no tolerance is needed.
        EXPECT_EQ(call->fractions[i], static_cast<float>(bytes) / static_cast<float>(total)) << i;
        if (i > 0) {
            EXPECT_GT(call->fractions[i], call->fractions[i - 1]) << i;
        }
    }
    EXPECT_EQ(call->fractions.back(), 1.0f);
    EXPECT_EQ(d.log.Count(LogLevel::Error), 0u);
}

TEST(StorageManagerLoadFile, AZeroTotalPassesNonFiniteFractionsOnUnchanged) {
    {
        // An empty object: the one report is 0 of 0.
        Delivery d;
        d.server.ServeBody("/episodes/empty.pdf", "");
        auto call = d.LoadAndWait("empty.pdf");
        ASSERT_EQ(call->paths.size(), 1u);
        ASSERT_EQ(call->fractions.size(), 1u);
        // 0.0f / 0.0f is NaN, which compares unequal to everything, hence isnan. The empty file is
        // still a successful download with a path.
        EXPECT_TRUE(std::isnan(call->fractions[0]));
        EXPECT_TRUE(fs::is_regular_file(d.Local("empty.pdf")));
    }
    {
        // A store that reports a total of 0 while bytes arrive.
        Delivery d;
        d.files->reportTotalAs = 0;
        d.server.ServeBody("/episodes/ep.pdf", Bytes(5000));
        auto call = d.LoadAndWait("ep.pdf");
        ASSERT_EQ(call->paths.size(), 1u);
        ASSERT_FALSE(call->fractions.empty());
        // A positive byte count over a total of 0 gives positive infinity, for instance 5000 / 0,
        // and the caller gets it as it is.
        for (float f : call->fractions) {
            EXPECT_TRUE(std::isinf(f)) << f;
            EXPECT_GT(f, 0);
        }
    }
}

// The store reports a total of -1 while the server has announced no length: that is "unknown",
// not a size, so no fraction exists for such a report and onProgress is not called; the final
// report (all bytes of all bytes) gives 1.
TEST(StorageManagerLoadFile, AnUnknownTotalGivesNoFractionUntilTheEnd) {
    Delivery d;
    const std::string body = Bytes(512 << 10);
    test::TestHttpServer::Route route;
    route.body = body;
    route.announceLength = false;
    route.chunkBytes = 64 << 10;
    route.chunkDelay = 25ms;
    d.server.Set("/episodes/chunked.pdf", route);

    auto call = d.LoadAndWait("chunked.pdf");

    ASSERT_EQ(call->paths.size(), 1u);
    EXPECT_EQ(ReadFile(d.Local("chunked.pdf")), body);
    size_t unknown = 0;
    // Reports with a negative total are the ones that must leave no fraction; the single 1.0 below
    // is the last report, where total equals bytes.
    for (const auto& [bytes, total] : d.files->reports) unknown += total < 0 ? 1 : 0;
    EXPECT_GE(unknown, 2u) << "the store reported bytes of an unknown total";
    EXPECT_EQ(call->fractions, std::vector<float>{1.0f});
}

TEST(StorageManagerLoadFile, APresentFileIsHandedBackBeforeReturningWithoutARequest) {
    Delivery d;
    d.server.ServeBody("/episodes/season 2/ep3.pdf", "remote");
    // Whatever is there counts as the episode; its size is not examined.
    WriteFile(d.Local("season 2/ep3.pdf"), "");

    // Load rather than LoadAndWait: the checks below look before the driver has run, which shows
    // that the answer came from inside the call.
    auto call = d.Load("season 2/ep3.pdf");

    EXPECT_TRUE(call->pathBeforeReturn);
    EXPECT_EQ(call->paths, std::vector<std::string>{d.Local("season 2/ep3.pdf")});
    EXPECT_TRUE(d.p.driver->RunUntilIdle());
    EXPECT_EQ(call->paths.size(), 1u);
    EXPECT_TRUE(call->fractions.empty());
    EXPECT_TRUE(d.files->objects.empty());
    EXPECT_EQ(d.server.TotalRequests(), 0u);
}

TEST(StorageManagerLoadFile, AFailedDownloadLogsTwiceCallsNothingAndLeavesNothing) {
    struct Case {
        const char* name;
        std::function<void(test::TestHttpServer&)> breakServer;
        std::function<void(test::TestHttpServer&)> mendServer;
    };
    const std::string body = Bytes(300 << 10);
    const std::vector<Case> cases = {
        {"not found", [](test::TestHttpServer& s) { s.ServeStatus("/episodes/s1/ep.pdf", 404); },
         [&](test::TestHttpServer& s) { s.ServeBody("/episodes/s1/ep.pdf", body); }},
        {"connection refused", [](test::TestHttpServer& s) { s.Stop(); },
         [&](test::TestHttpServer& s) {
             s.Restart();
             s.ServeBody("/episodes/s1/ep.pdf", body);
         }},
        {"body cut short",
         [&](test::TestHttpServer& s) {
             test::TestHttpServer::Route route;
             route.body = body;
             route.chunkBytes = 64 << 10;
             // 100 KiB falls inside the second 64 KiB chunk, so the connection ends with part of
             // the body already sent, the case in which a partial file could stay behind.
             route.cutAfter = 100 << 10;
             s.Set("/episodes/s1/ep.pdf", route);
         },
         [&](test::TestHttpServer& s) { s.ServeBody("/episodes/s1/ep.pdf", body); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery d;
        c.breakServer(d.server);

        auto call = d.LoadAndWait("s1/ep.pdf");

        EXPECT_TRUE(call->paths.empty());
        const auto lines = d.log.Lines();
        // First the error that names the relative path, then an info line with the object's full
        // bucket address; the path callback does not run, so the log is where the failure shows.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_NE(lines[0].text.find("s1/ep.pdf"), std::string::npos) << lines[0].text;
        EXPECT_EQ(lines[1].level, LogLevel::Info);
        EXPECT_EQ(lines[1].text, std::string(kBucket) + "/s1/ep.pdf");
        EXPECT_FALSE(fs::exists(d.Local("s1/ep.pdf")));
        EXPECT_TRUE(FilesIn(d.p.DataPath()).empty()) << "no partial file is left behind";

        // A later call starts a new download.
        c.mendServer(d.server);
        // Works only if the failed download is no longer held as running; otherwise this call
        // would join it and get nothing. objects then holds two entries, one for each attempt.
        auto again = d.LoadAndWait("s1/ep.pdf");
        EXPECT_EQ(again->paths, std::vector<std::string>{d.Local("s1/ep.pdf")});
        EXPECT_EQ(ReadFile(d.Local("s1/ep.pdf")), body);
        EXPECT_EQ(d.files->objects.size(), 2u);
    }
}

// One file is downloaded once at a time: the second call joins the first's download.
TEST(StorageManagerLoadFile, TwoCallsForOneFileShareOneDownloadAndEachGetThePath) {
    Delivery d;
    const std::string body = Bytes(256 << 10);
    test::TestHttpServer::Route route;
    route.body = body;
    route.chunkBytes = 32 << 10;
    route.chunkDelay = 10ms;
    d.server.Set("/episodes/ep.pdf", route);

    // Both calls are made before the driver runs, while the slowed body (8 chunks of 32 KiB) is
    // still on its way, so the second finds the first's download running.
    auto first = d.Load("ep.pdf");
    auto second = d.Load("ep.pdf");
    EXPECT_TRUE(d.p.driver->RunUntilIdle(20s));

    EXPECT_EQ(first->paths, std::vector<std::string>{d.Local("ep.pdf")});
    EXPECT_EQ(second->paths, std::vector<std::string>{d.Local("ep.pdf")});
    EXPECT_EQ(first->fractions.back(), 1.0f);
    EXPECT_EQ(second->fractions.back(), 1.0f);
    EXPECT_EQ(d.server.RequestCount("/episodes/ep.pdf"), 1u);
    EXPECT_EQ(ReadFile(d.Local("ep.pdf")), body);
    EXPECT_EQ(FilesIn(d.p.DataPath()), std::vector<std::string>{"ep.pdf"});
}

TEST(StorageManagerLoadFile, NulCharactersAreRemovedFromTheLocalAndTheServerPath) {
    Delivery d;
    d.server.ServeBody("/episodes/story/episode1.pdf", "pdf");
    // The length is given because a plain C string would end at the first NUL. Of the 21
    // characters three are NUL, which leaves the 18 of story/episode1.pdf.
    const std::string withNul("st\0ory/epi\0sode1.pdf\0", 21);

    auto call = d.LoadAndWait(withNul);

    EXPECT_EQ(call->paths, std::vector<std::string>{d.Local("story/episode1.pdf")});
    EXPECT_EQ(d.files->objects,
              std::vector<std::string>{std::string(kBucket) + "/story/episode1.pdf"});
    EXPECT_EQ(d.server.RequestCount("/episodes/story/episode1.pdf"), 1u);
    // The clean path names the same file.
    EXPECT_TRUE(d.Load("story/episode1.pdf")->pathBeforeReturn);
}

TEST(StorageManagerLoadFile, FoldersOfTheRelativePathAreMadeBeforeTheDownload) {
    Delivery d;
    d.server.ServeBody("/episodes/story-7/season2/ep1.pdf", "pdf");

    auto call = d.Load("story-7/season2/ep1.pdf");
    // Checked before the driver runs: the folders exist by the time LoadFile returns, not just
    // once the file arrives.
    EXPECT_TRUE(fs::is_directory(d.p.DataPath() + "/story-7/season2"));
    EXPECT_TRUE(d.p.driver->RunUntilIdle());

    EXPECT_EQ(call->paths, std::vector<std::string>{d.Local("story-7/season2/ep1.pdf")});
    EXPECT_EQ(ReadFile(d.Local("story-7/season2/ep1.pdf")), "pdf");
}

TEST(StorageManagerLoadFile, TheDestinationIsAFileUrlOfThePlatformsForm) {
    const std::vector<std::pair<DevicePlatform, std::string>> cases = {
        {DevicePlatform::Android, "file:///"},
        {DevicePlatform::IPhone, "file://"},
        {DevicePlatform::Desktop, "file://"},
    };
    for (const auto& [platform, prefix] : cases) {
        SCOPED_TRACE(prefix);
        Delivery d(platform);
        d.server.ServeBody("/episodes/ep.pdf", "pdf");

        auto call = d.LoadAndWait("ep.pdf");

        ASSERT_EQ(d.files->destinations.size(), 1u);
        EXPECT_EQ(d.files->destinations[0], prefix + d.Local("ep.pdf"));
        EXPECT_EQ(call->paths, std::vector<std::string>{d.Local("ep.pdf")});
        EXPECT_EQ(ReadFile(d.Local("ep.pdf")), "pdf");
    }
    // On Android the absolute path's own "/" follows the scheme's three.
    Delivery android(DevicePlatform::Android);
    android.Load("x.pdf");
    EXPECT_EQ(android.files->destinations.at(0).rfind("file:////", 0), 0u);
}

// A path from the catalogue that is absolute or climbs out of the data folder is refused; a path
// whose ".." segments stay inside is used as it stands.
TEST(StorageManagerLoadFile, APathLeavingTheDataFolderIsRefusedWithoutADownload) {
    // Paths are judged after NULs are removed: story/../../outside.pdf goes one down and two up
    // and ends outside, while "story/.." and the empty path come out at the data folder itself,
    // which is no file to download. The explicit length 15 keeps the characters behind the NUL.
    const std::vector<std::string> refused = {
        "../outside.pdf",
        "story/../../outside.pdf",
        "/etc/hostname",
        "..",
        "story/..",
        "",
        std::string(".\0./outside.pdf", 15),  // ".." once the NUL is removed
    };
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        Delivery d;
        // Targets are present on the server and outside the data folder, so a path that slipped
        // through could be answered with a file and fail the checks, rather than end in a
        // not-found.
        d.server.ServeBody("/outside.pdf", "outside");
        d.server.ServeBody("/episodes/outside.pdf", "outside");
        WriteFile(d.p.dir / "outside.pdf", "a file outside the data folder");

        auto call = d.LoadAndWait(path);

        EXPECT_TRUE(call->paths.empty());
        EXPECT_TRUE(call->fractions.empty());
        EXPECT_TRUE(d.files->objects.empty());
        EXPECT_EQ(d.server.TotalRequests(), 0u);
        EXPECT_EQ(d.log.Count(LogLevel::Error), 1u);
        EXPECT_EQ(d.log.Lines().size(), 1u);
    }

    Delivery d;
    d.server.ServeBody("/episodes/inside.pdf", "inside");
    d.server.ServeBody("/episodes/..ep.pdf", "dots");
    auto inside = d.LoadAndWait("story/../inside.pdf");
    EXPECT_EQ(inside->paths, std::vector<std::string>{d.Local("story/../inside.pdf")});
    EXPECT_EQ(ReadFile(d.Local("inside.pdf")), "inside");
    // Starts with two dots but is an ordinary name, not a ".." segment, so a test on the prefix
    // alone would refuse too much.
    auto dots = d.LoadAndWait("..ep.pdf");
    EXPECT_EQ(dots->paths, std::vector<std::string>{d.Local("..ep.pdf")});
    EXPECT_EQ(d.log.Count(LogLevel::Error), 0u);
}

// --- LoadImage ----------------------------------------------------------------------------------

TEST(StorageManagerLoadImage, ReviewModeShowsThePlaceholderAtOnceWithoutARequest) {
    Delivery d;
    d.server.ServeBody("/covers/a.png", test::Png(40, 20, 0x336699FF), "image/png");
    StorageManager::InReview = true;

    Image& slot = d.Slot(true);
    int loaded = 0;
    // The callback finds the sprite already set, and the checks that follow need no driver run, so
    // the whole exchange takes place inside the call.
    d.storage->LoadImage(d.server.Url("/covers/a.png"), &slot, [&] {
        ++loaded;
        EXPECT_EQ(slot.sprite, d.storage->placeHolderImage);
    });
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(slot.sprite, d.storage->placeHolderImage);
    auto* fitter = slot.object().GetComponent<AspectRatioFitter>();
    EXPECT_EQ(fitter->aspectMode, AspectRatioFitter::AspectMode::EnvelopeParent);
    EXPECT_FLOAT_EQ(fitter->aspectRatio, 1.5f);

    Image& bare = d.Slot(false);
    d.storage->LoadImage(d.server.Url("/covers/a.png"), &bare);
    EXPECT_EQ(bare.sprite, d.storage->placeHolderImage);
    EXPECT_EQ(bare.object().GetComponent<AspectRatioFitter>(), nullptr);

    // Gives a stray download the chance to replace the placeholder; none does, and the server has
    // seen no request.
    EXPECT_TRUE(d.p.driver->RunUntilIdle());
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(d.server.TotalRequests(), 0u);
    EXPECT_EQ(slot.sprite, d.storage->placeHolderImage);
}

TEST(StorageManagerLoadImage, TheFinishingStepFitsTheSlotToTheShownPicture) {
    struct Case {
        const char* name;
        bool fitter;
        bool onLoaded;
        bool served;          // else the server answers 404: the error placeholder
        // Left at 0 and not compared where the slot has no fitter; otherwise 40 / 20 = 2 for the
        // served picture and 30 / 60 = 0.5 for the error placeholder.
        float expectedRatio;  // of the picture shown
    };
    const std::vector<Case> cases = {
        {"picture, fitter", true, true, true, 2.0f},
        {"error placeholder, fitter", true, true, false, 0.5f},
        {"picture, no fitter", false, true, true, 0},
        {"picture, fitter, no onLoaded", true, false, true, 2.0f},
        {"error placeholder, no fitter, no onLoaded", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery d;
        if (c.served)
            d.server.ServeBody("/covers/a.png", test::Png(40, 20, 0x336699FF), "image/png");
        else
            d.server.ServeStatus("/covers/a.png", 404);
        Image& slot = d.Slot(c.fitter);
        const auto* fitter = slot.object().GetComponent<AspectRatioFitter>();

        int loaded = 0;
        std::function<void()> onLoaded;
        if (c.onLoaded)
            onLoaded = [&] {
                ++loaded;
                // The slot already shows its final picture and is fitted to it.
                EXPECT_NE(slot.sprite, d.storage->waitingSprite);
                if (fitter) {
                    EXPECT_EQ(fitter->aspectMode, AspectRatioFitter::AspectMode::EnvelopeParent);
                }
            };
        d.storage->LoadImage(d.server.Url("/covers/a.png"), &slot, onLoaded);
        // Shown from the start, before the outcome is known. It is square, so a fitter still set
        // to it would have ratio 1 and match no expected value.
        EXPECT_EQ(slot.sprite, d.storage->waitingSprite);
        EXPECT_EQ(loaded, 0);
        EXPECT_TRUE(d.p.driver->RunUntilIdle());

        EXPECT_EQ(loaded, c.onLoaded ? 1 : 0);
        ASSERT_NE(slot.sprite, nullptr);
        if (c.served) {
            ASSERT_NE(slot.sprite->texture, nullptr);
            EXPECT_EQ(slot.sprite->textureWidth, 40);
            EXPECT_EQ(slot.sprite->textureHeight, 20);
        } else {
            EXPECT_EQ(slot.sprite, d.storage->errorSprite);
        }
        if (c.fitter) {
            EXPECT_EQ(fitter->aspectMode, AspectRatioFitter::AspectMode::EnvelopeParent);
            EXPECT_FLOAT_EQ(fitter->aspectRatio, c.expectedRatio);
        } else {
            EXPECT_EQ(slot.object().GetComponent<AspectRatioFitter>(), nullptr);
        }
    }
}

TEST(StorageManagerLoadImage, ASlotDestroyedBeforeItsPictureArrivesStillEndsTheRequest) {
    Delivery d;
    d.server.ServeBody("/covers/a.png", test::Png(40, 20, 0x336699FF), "image/png");
    Image& slot = d.Slot(true);
    int loaded = 0;
    d.storage->LoadImage(d.server.Url("/covers/a.png"), &slot, [&] { ++loaded; });
    // Destroy is followed by the flush so that the slot is really gone before the driver runs and
    // the picture arrives; slot must not be used after this.
    d.p.scene->Destroy(slot.object());
    d.p.scene->FlushDestroyed();

    EXPECT_TRUE(d.p.driver->RunUntilIdle());
    // Lets a further half second pass, so that a second onLoaded would show.
    d.p.driver->Advance(0.5f);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(d.server.RequestCount("/covers/a.png"), 1u);
}

TEST(StorageManagerLoadImage, APictureSeenOnceComesFromTheDiskCacheWithTheServerStopped) {
    Delivery d;
    d.server.ServeBody("/covers/a.jpg", test::Jpeg(64, 48, 0xCC3311FF), "image/jpeg");
    Image& first = d.Slot(true);
    d.storage->LoadImage(d.server.Url("/covers/a.jpg"), &first);
    EXPECT_TRUE(d.p.driver->RunUntilIdle());
    ASSERT_NE(first.sprite->texture, nullptr);

    // The next run: a new downloader (nothing in memory) and no server.
    const std::string url = d.server.Url("/covers/a.jpg");
    d.server.Stop();
    d.MakeImageDownloader();
    Image& second = d.Slot(true);
    int loaded = 0;
    d.storage->LoadImage(url, &second, [&] { ++loaded; });
    EXPECT_TRUE(d.p.driver->RunUntilIdle());

    EXPECT_EQ(loaded, 1);
    // Without the cached copy the slot would end with the error placeholder, as after a 404. The
    // decoded size of 64 by 48 shows that the picture itself came back, and the count of 1 that
    // the first load made the sole request.
    ASSERT_NE(second.sprite, d.storage->errorSprite);
    ASSERT_NE(second.sprite->texture, nullptr);
    EXPECT_EQ(second.sprite->texture->Width(), 64);
    EXPECT_EQ(second.sprite->texture->Height(), 48);
    EXPECT_FLOAT_EQ(second.object().GetComponent<AspectRatioFitter>()->aspectRatio, 64.0f / 48.0f);
    EXPECT_EQ(d.server.RequestCount("/covers/a.jpg"), 1u);
}

}  // namespace
}  // namespace kavlo
