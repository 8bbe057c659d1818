// Whole stories kept on the device: "Download story" on the cover, the next episode fetched
// ahead, the storage cap, and reading with the file host gone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "ReadingRun.h"
#include "app/managers/EpisodeShelf.h"
#include "app/util/Const.h"
#include "app/util/Util.h"
#include "platform/ui/PointerInput.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadingRun;

// Runs frames until `done` (wall-clock bound), letting background work come back.
template <typename Done>
bool Until(ReadingRun& run, Done done, std::chrono::seconds limit = 30s) {
    // The bound is wall-clock time because the downloads come back on real time, not on the
    // scene's simulated frames.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        run.Frames(1);
        run.p.tasks.WaitForActivity(2ms);
    }
    // Asked once more after the loop, so a condition met in the very last frame still counts;
    // running out of time returns false and leaves the failure to the caller.
    return done();
}

// The ASSERT lines return from this helper only: after a failed tap the calling test goes on, with
// the failure already recorded.
void Tap(ReadingRun& run, SceneObject& object) {
    ASSERT_TRUE(object.activeInHierarchy()) << object.name();
    PointerInput pointer{*run.p.scene};
    ASSERT_TRUE(pointer.Click(ui::CenterOf(object))) << "nothing took the tap on " << object.name();
    run.Frames(1);
}

// The episode files of story `id` on an HTTP file host, `pages` pages each.
struct FileHost {
    ReadingRun& run;
    test::TestHttpServer server;
    // Only a reference to the run is kept, so the run has to be declared before the host and
    // outlive it. The server member is already built when the body hands it to the run.
    explicit FileHost(ReadingRun& r) : run(r) { run.UseHttpFiles(server); }
    // Each PDF is written into the bucket folder and served from that same file, so a test can
    // replace the route of one episode afterwards. Episodes are numbered from 1.
    void Serve(const std::string& id, int episodes, int pages) {
        for (int n = 1; n <= episodes; ++n) {
            const std::string file = run.EpisodeFile(id, n);
            run.PutEpisodePdf(file, pages);
            server.ServeFile(ReadingRun::HttpPath(file),
                             run.pictures.bucket->BucketFolder(test::TestCatalogue::Host()) / file);
        }
    }
    // Tells a read from the device apart from a fetch: the count stays put when no request reached
    // the server.
    size_t Requests(const std::string& id, int n) const {
        return server.RequestCount(ReadingRun::HttpPath(run.EpisodeFile(id, n)));
    }
};

EpisodeShelf& Shelf() { return StorageManager::Instance()->shelf; }

// A missing folder gives an empty list instead of an exception. Directory order is unspecified, so
// the names are sorted to be comparable with a literal list.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Offline, ADownloadedStoryReadsEndToEndWithTheFileHostStopped) {
    ReadingRun run;
    FileHost host(run);
    host.Serve("s1", 3, 4);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s1", 3);
    run.cover().SetData(story);
    for (auto& row : run.cover().episodeItems) EXPECT_FALSE(row->onDeviceMark->activeSelf());
    EXPECT_EQ(run.cover().downloadText->text, "Download story");

    Tap(run, ReadingRun::Child(run.cover().object(), {"Column", "DownloadStoryButton"}));
    EXPECT_EQ(run.cover().downloadText->text, "Cancel download");
    ASSERT_TRUE(Until(run, [&] { return Shelf().DownloadingStory().empty(); }));
    EXPECT_EQ(run.cover().downloadText->text, "\xE2\x9C\x93 Story saved") << "it says it is done";
    for (size_t i = 0; i < 3; ++i) {
        EpisodeItem& row = *run.cover().episodeItems[i];
        EXPECT_TRUE(row.onDeviceMark->activeSelf()) << i;
        EXPECT_FALSE(row.downloadBar->object().parent()->activeSelf()) << "hidden once done";
        EXPECT_FLOAT_EQ(row.downloadBar->fillAmount(), 1.0f);
        const auto entry = Shelf().Find(run.EpisodeFile("s1", static_cast<int>(i) + 1));
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entry->pinned) << "downloaded on purpose";
        EXPECT_EQ(host.Requests("s1", static_cast<int>(i) + 1), 1u);
    }

    host.server.Stop();
    for (size_t i = 0; i < 3; ++i) {
        run.OpenRow(story, i);
        ASSERT_TRUE(Until(run, [&] { return run.reading().DocumentLoaded(); })) << i;
        run.viewer().GoToPage(3);
        run.Settle();
        run.reading().Back();
        run.Settle();
    }
    EXPECT_FLOAT_EQ(run.user().GetStoryProgress("s1"), 3.0f) << "every episode read to its end";

    // Another start on the same folder finds the story still on the device.
    run.Restart();
    run.cover().SetData(story);
    for (auto& row : run.cover().episodeItems) EXPECT_TRUE(row->onDeviceMark->activeSelf());
}

TEST(Offline, ACancelledDownloadLeavesNothingPartial) {
    ReadingRun run;
    FileHost host(run);
    host.Serve("s1", 3, 4);
    const std::string second = run.EpisodeFile("s1", 2);
    test::TestHttpServer::Route stalled;
    stalled.file = run.pictures.bucket->BucketFolder(test::TestCatalogue::Host()) / second;
    // Episode 2 starts to arrive and then hangs, which holds the download in its middle for as
    // long as the test needs.
    stalled.stallAfter = 512;
    host.server.Set(ReadingRun::HttpPath(second), stalled);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s1", 3);
    run.cover().SetData(story);
    run.cover().DownloadStory();
    // Episodes are fetched in order, so the request for episode 2 shows that episode 1 is finished
    // and that the cancel will hit a running transfer.
    ASSERT_TRUE(Until(run, [&] { return host.Requests("s1", 2) == 1; }));

    EXPECT_TRUE(run.cover().episodeItems[0]->onDeviceMark->activeSelf())
        << "the first episode came whole";
    run.cover().DownloadStory();  // the button now cancels
    EXPECT_EQ(run.cover().downloadText->text, "Download story");
    EXPECT_TRUE(Shelf().DownloadingStory().empty());
    // Let go only after the cancel: the held bytes may now reach the app, and settling gives a
    // late write the chance to show up in the folder.
    host.server.ReleaseStalls();
    run.Settle();

    const fs::path folder = fs::path(run.p.DataPath()) / "episodes" / "s1";
    // The whole folder is compared, so a leftover under a temporary name would fail here as well.
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"1.pdf"}) << "no part of episode 2";
    EXPECT_EQ(host.Requests("s1", 3), 0u) << "nothing after the cancel";
    EXPECT_FALSE(run.cover().episodeItems[1]->onDeviceMark->activeSelf());
    EXPECT_FALSE(run.cover().episodeItems[1]->downloadBar->object().parent()->activeSelf());
    EXPECT_FALSE(Shelf().Find(second).has_value());
}

TEST(Offline, TheNextEpisodeIsFetchedOnceTheReaderIsPastTheMiddle) {
    ReadingRun run;
    FileHost host(run);
    host.Serve("s1", 2, 10);
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s1", 2);
    run.OpenRow(story, 0);
    ASSERT_TRUE(Until(run, [&] { return run.reading().DocumentLoaded(); }));
    run.viewer().GoToPage(4);  // page 5 of 10: the middle, not past it
    run.Settle();
    EXPECT_EQ(host.Requests("s1", 2), 0u);
    // Index 5 is page 6 of 10, a share of 0.6 and the first one above the half; index 4 gave
    // exactly 0.5 and asked for nothing.
    run.viewer().GoToPage(5);
    run.Settle();
    ASSERT_TRUE(Until(run, [&] { return Shelf().IsOnDevice(ReadingRun::EpisodeOf(story, 1)); }));
    EXPECT_EQ(host.Requests("s1", 2), 1u);
    const auto entry = Shelf().Find(run.EpisodeFile("s1", 2));
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->pinned) << "fetched ahead, not on purpose";
    // Still past the middle, so the condition for fetching ahead holds again, but the episode is
    // already on the device.
    run.viewer().GoToPage(8);
    run.Settle();
    EXPECT_EQ(host.Requests("s1", 2), 1u) << "asked for once";

    // With the host gone, opening episode 2 can only work from the copy fetched ahead.
    host.server.Stop();
    run.reading().Back();
    run.Settle();
    run.OpenRow(story, 1);
    EXPECT_TRUE(Until(run, [&] { return run.reading().DocumentLoaded(); }));
}

// The cap removes the least recently opened finished episodes first, then the ones fetched ahead
// and never started; never one in progress, the one open, or one downloaded on purpose.
TEST(Offline, TheStorageCapEvictsInOrder) {
    ReadingRun run;
    run.Start();
    struct File {
        const char* name;  // episode id; its file is episodes/s1/<name>.pdf
        float readTo;      // pages read of 10 (0: never started)
        bool pinned;
    };
    // In the order they are opened, the oldest first.
    const std::vector<File> files = {
        {"finished-oldest", 10, false}, {"in-progress", 5, false}, {"finished-newer", 10, false},
        {"fetched-ahead", 0, false},    {"on-purpose", 10, true},  {"open-now", 10, false},
    };
    ValueList episodes;
    for (const File& f : files) {
        const std::string file = std::string("episodes/s1/") + f.name + ".pdf";
        const fs::path path = fs::path(run.p.DataPath()) / file;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(1024 * 1024, 'x');
        const DocumentMap episode{{"id", Value(f.name)}, {"file", Value(file)}};
        if (f.readTo > 0)
            run.profile().SaveProgress("s1", f.name, static_cast<int32_t>(f.readTo) - 1, 10);
        if (f.pinned) {
            const DocumentMap one{{"id", Value("s1")},
                                  {"episodes", Value(ValueList{Value(episode)})}};
            Shelf().DownloadStory(one, nullptr, nullptr);
        }
        Shelf().Opened("s1", episode);
        if (std::string(f.name) != "open-now") Shelf().Closed();
        episodes.emplace_back(episode);
    }
    EXPECT_TRUE(Shelf().Evict().empty()) << "6 MB is well within the default cap";
    EXPECT_EQ(Shelf().CapBytes(), 500LL * 1024 * 1024);

    run.p.prefs->SetInt(EpisodeShelf::CapKey, 3);
    EXPECT_EQ(Shelf().Evict(), (std::vector<std::string>{"episodes/s1/finished-oldest.pdf",
                                                         "episodes/s1/finished-newer.pdf",
                                                         "episodes/s1/fetched-ahead.pdf"}));
    run.p.prefs->SetInt(EpisodeShelf::CapKey, 0);
    EXPECT_TRUE(Shelf().Evict().empty()) << "what is left may not go";
    EXPECT_EQ(FilesIn(fs::path(run.p.DataPath()) / "episodes" / "s1"),
              (std::vector<std::string>{"in-progress.pdf", "on-purpose.pdf", "open-now.pdf"}));

    // Once the reader leaves it, the episode open before may go too (it is finished).
    Shelf().Closed();
    EXPECT_EQ(Shelf().Evict(), std::vector<std::string>{"episodes/s1/open-now.pdf"});
}

// An episode file the index does not know (left by an earlier version or a crash) counts
// against the cap from the start, and goes first.
TEST(Offline, EpisodeFilesTheIndexDoesNotKnowCountAgainstTheCap) {
    ReadingRun run;
    const fs::path stray = fs::path(run.p.DataPath()) / "episodes" / "old" / "ep.pdf";
    fs::create_directories(stray.parent_path());
    std::ofstream(stray, std::ios::binary) << std::string(2 * 1024 * 1024, 'x');
    const fs::path hidden = stray.parent_path() / ".ep.pdf.part";
    std::ofstream(hidden) << "x";
    run.Start();
    ASSERT_TRUE(Shelf().Find("episodes/old/ep.pdf").has_value());
    EXPECT_FALSE(Shelf().Find("episodes/old/.ep.pdf.part").has_value());
    run.p.prefs->SetInt(EpisodeShelf::CapKey, 1);
    EXPECT_EQ(Shelf().Evict(), std::vector<std::string>{"episodes/old/ep.pdf"});
    EXPECT_FALSE(fs::exists(stray));
}

}  // namespace
}  // namespace kavlo

namespace kavlo {
namespace {

// A run started again with a stored profile large enough to be read on a worker, while every
// worker is held: the profile is still loading when the app's first steps ask for it.
struct HeldStart {
    ReadingRun& run;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    int waiting = 0;

    explicit HeldStart(ReadingRun& r) : run(r) {
        run.Settle();
        run.p.NewScene();
        run.p.ReopenPrefs();
        for (int i = 0; i < 4; ++i)  // the platform's four workers
            run.p.tasks.RunInBackground([this] {
                std::unique_lock lock(mutex);
                ++waiting;
                changed.notify_all();
                changed.wait(lock, [this] { return !held; });
            });
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return waiting == 4; });
        lock.unlock();
        run.app = BuildAppScene(*run.p.scene);
        run.p.scene->Load();
    }
    void Release() {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    ~HeldStart() { Release(); }
};

// The reader's profile is over the size read on a worker. Asked for before it arrives, the shelf
// and the reading screen wait for it: an episode in progress is not taken for one never started
// (and evicted), and the reading screen opens at the stored page, not at the first.
TEST(Offline, AProfileStillLoadingIsWaitedForByTheShelfAndTheReadingScreen) {
    ReadingRun run;
    run.Start();
    const DocumentMap story = ReadingRun::StoryMap("s1", 2);
    const std::vector<DocumentMap> episodes = Util::ToDictionaryList(story.At(Const::Episodes));
    const DocumentMap& inProgress = episodes.at(0);
    const DocumentMap& fetchedAhead = episodes.at(1);
    run.PutCachedPdf(run.EpisodeFile("s1", 1), 10);
    run.PutCachedPdf(run.EpisodeFile("s1", 2), 10);
    for (const DocumentMap& episode : {inProgress, fetchedAhead}) {
        Shelf().Opened("s1", episode);
        Shelf().Closed();
    }
    run.profile().SaveProgress("s1", "s1-e1", 6, 10);
    run.profile().Change([](User& user) {
        for (int s = 0; user.ToJson().size() <= ReaderProfile::ReadInBackgroundBytes; ++s)
            for (int e = 0; e < 50; ++e)
                user.SaveProgress("other-" + std::to_string(s), "e" + std::to_string(e), 1, 9);
    });
    run.profile().SaveProgress("s1", "s1-e1", 6, 10);

    {
        HeldStart start(run);
        ASSERT_TRUE(run.profile().Loading());
        start.Release();
        run.p.prefs->SetInt(EpisodeShelf::CapKey, 0);
        EXPECT_EQ(Shelf().Evict(), std::vector<std::string>{run.EpisodeFile("s1", 2)})
            << "the episode in progress stays";
    }
    HeldStart start(run);
    ASSERT_TRUE(run.profile().Loading());
    start.Release();
    run.OpenRow(story, 0);
    ASSERT_TRUE(Until(run, [&] { return run.reading().DocumentLoaded(); }));
    EXPECT_EQ(run.reading().PageIndex(), 6);
    EXPECT_EQ(run.viewer().CurrentPageIndex(), 6);
}

}  // namespace
}  // namespace kavlo
