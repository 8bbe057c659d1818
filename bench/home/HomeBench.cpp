#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/managers/StorageManager.h"
#include "app/scene/AppScene.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/StoryItem.h"
#include "app/ui/StoryListViewer.h"
#include "app/util/Const.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/images/TestPictures.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/DeploymentSettings.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"
#include "uploading/Uploading.h"

namespace kavlo {
namespace {

constexpr int kSections = 20;
constexpr int kStoriesPerSection = 20;

std::string StoryId(int section, int story) {
    return "s" + std::to_string(section) + "-" + std::to_string(story);
}

// An app platform with the embedded catalogue of 20 home sections (the slider, 14 lists and 5
// grids) of 20 stories each, 400 stories in all, written by the publishing tool, their pictures
// in the local bucket, and a settings document. With `unpublished`, the eighth story of every
// section is not published (20 stories in all).
struct Catalogue {
    test::AppPlatform p;
    std::unique_ptr<test::AppPictures> pictures;
    std::unique_ptr<SqliteDocumentStore> store;

    explicit Catalogue(bool unpublished) {
        Log::SetSink([](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) fprintf(stderr, "%s\n", line.c_str());
        });
        pictures = std::make_unique<test::AppPictures>(p);
        SqliteStoreOptions options;
        options.file = std::filesystem::path(p.DataPath()) / "catalogue.sqlite";
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        p.services.documents = store.get();
        const std::string host = DeploymentSettings().BucketPath().substr(5);
        const std::string cover = test::Png(2, 3, 0x336699ff);
        for (int s = 0; s < kSections; ++s) {
            ValueList ids;
            // The tool's requests end with it: each stays until its section is written.
            std::vector<std::unique_ptr<Uploading>> uploads;
            for (int i = 0; i < kStoriesPerSection; ++i) {
                const std::string id = StoryId(s, i);
                Uploading& up = *uploads.emplace_back(std::make_unique<Uploading>(*store, p.tasks));
                up.storyID = id;
                up.storyname = "Story " + id;
                up.totalEpisodes = 12;
                up.ispublish = !(unpublished && i == 7);
                up.filenameprefix = "episodes/" + id + "/";
                up.episodeIDPrefix = id + "-e";
                up.portraiticon = pictures->Put(host, "covers/" + id + "-p.png", cover);
                up.landscapeicon = pictures->Put(host, "covers/" + id + "-l.png", cover);
                up.icon = pictures->Put(host, "covers/" + id + "-i.png", cover);
                up.AddStory();
                ids.emplace_back(id);
            }
            const std::string sectionId = s == 0 ? "slider" : "section" + std::to_string(s);
            DocumentMap section{{"index", Value(int64_t{s})},
                                {"name", Value("Section " + std::to_string(s))},
                                {"description", Value("Twenty stories")},
                                {"stories", Value(std::move(ids))}};
            if (s % 4 == 3) section.Set("layout", Value("grid"));
            store->Set("home/" + sectionId, section);
            p.tasks.RunUntilIdle();
        }
        store->Set("settings/app_settings", DocumentMap{{"showStoryName", Value(true)}});
    }

    // The catalogue's services, as its platform's scenes reach them.
    Catalogue& Install() {
        PlatformServices& services = p.services;
        services = PlatformServices{};
        services.tasks = &p.tasks;
        services.prefs = p.prefs.get();
        services.app = &p.app;
        services.documents = store.get();
        services.files = pictures->bucket.get();
        services.images = pictures->images.get();
        return *this;
    }
};

// One catalogue at a time: with the first catalogue's platform still alive, the start-up on the
// second never received its home sections and ran frames for ever (the app reaches its
// platform through process-wide look-ups). Either start-up alone finishes in a few frames.
Catalogue& Shared(bool unpublished = false) {
    static std::unique_ptr<Catalogue> current;
    static bool currentUnpublished = false;
    if (!current || currentUnpublished != unpublished) {
        current.reset();
        current = std::make_unique<Catalogue>(unpublished);
        currentUnpublished = unpublished;
    }
    return current->Install();
}

// Every tile the list has built holds its story; the lists build their tiles as they come near
// the view, so a list below the screen has none yet (`mustShow` false) and the slider all of
// its own.
bool Filled(const StoryListViewer& viewer, bool mustShow) {
    for (const auto& tile : viewer.storyItems)
        if (!tile->storyData || tile->storyData->Empty()) return false;
    if (viewer.storyItems.size() + viewer.waitingCount() != kStoriesPerSection) return false;
    return !viewer.storyItems.empty() || !mustShow;
}

// Starts the app's scene and runs frames until the home screen shows every section, every tile
// it has built filled from its story document (pictures load lazily afterwards and are not
// waited for); the frames it took.
int StartUp(Catalogue& c, AppScene& app) {
    Scene& scene = c.p.NewScene();
    StorageManager::InReview = false;
    app = BuildAppScene(scene);
    scene.Load();
    for (int frames = 1;; ++frames) {
        scene.Frame(1.0f / 60.0f);
        const HomeScreen& home = *app.homeScreen;
        bool done = home.list.size() == kSections - 1 && Filled(*home.sliderViewer, true);
        for (size_t i = 0; done && i < home.list.size(); ++i)
            done = Filled(*home.list[i]->GetComponent<StoryListViewer>(), i == 0);
        if (done) return frames;
        c.p.tasks.WaitForActivity(std::chrono::milliseconds(1));
    }
}

// The story documents a start-up reads: those of the tiles it builds (the lists build only the
// tiles near the view).
std::vector<std::string> StoriesReadAtStartUp(Catalogue& c) {
    AppScene app;
    StartUp(c, app);
    std::vector<std::string> ids;
    auto collect = [&ids](const StoryListViewer& viewer) {
        for (const auto& tile : viewer.storyItems)
            if (tile && tile->storyData) ids.push_back(tile->storyData->At(Const::ID).AsText());
    };
    collect(*app.homeScreen->sliderViewer);
    for (const auto& section : app.homeScreen->list)
        collect(*section->GetComponent<StoryListViewer>());
    c.p.driver->RunUntilIdle();
    return ids;
}

// Start-up of the app's scene until the home screen is filled (StartUp).
void StartUpToAFilledHomeScreen(benchmark::State& state, Catalogue& c) {
    int frames = 0;
    for (auto _ : state) {
        AppScene app;
        frames += StartUp(c, app);
        state.PauseTiming();
        c.p.driver->RunUntilIdle();  // the picture requests of the seen tiles
        state.ResumeTiming();
    }
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

void BM_StartUpToAFilledHomeScreen(benchmark::State& state) {
    StartUpToAFilledHomeScreen(state, Shared());
}
BENCHMARK(BM_StartUpToAFilledHomeScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with 20 unpublished stories: their tiles hide themselves, and the tiles hidden in one
// frame share one layout refresh of the whole scene at its end.
void BM_StartUpWith20UnpublishedStories(benchmark::State& state) {
    StartUpToAFilledHomeScreen(state, Shared(true));
}
BENCHMARK(BM_StartUpWith20UnpublishedStories)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the filled home screen (the per-frame steps and the layout pass of the canvas).
void BM_FrameOfAFilledHomeScreen(benchmark::State& state) {
    Catalogue& c = Shared();
    Scene& scene = c.p.NewScene();
    StorageManager::InReview = false;
    AppScene app = BuildAppScene(scene);
    scene.Load();
    c.p.driver->RunUntilIdle();
    if (app.homeScreen->list.size() != kSections - 1)
        state.SkipWithError("the home screen is not built");
    for (auto _ : state) scene.Frame(1.0f / 60.0f);
}
BENCHMARK(BM_FrameOfAFilledHomeScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the catalogue's own queries for the documents the start-up reads, one after the
// other on this thread: the settings, the "home" collection and the story documents of the
// tiles the start-up builds (found by one start-up first; not the 400 of the whole catalogue).
void BM_BaselineCatalogueQueries(benchmark::State& state) {
    Catalogue& c = Shared();
    const std::vector<std::string> read = StoriesReadAtStartUp(c);
    for (auto _ : state) {
        auto settings = c.store->Get("settings/app_settings");
        auto sections = c.store->List("home");
        size_t found = settings.value.exists ? 1 : 0;
        found += sections.value.size() == kSections ? 0 : 1;
        for (const std::string& id : read) found += c.store->Get("stories/" + id).value.exists;
        if (found != 1 + read.size()) {
            state.SkipWithError(("documents missing: " + std::to_string(found)).c_str());
            break;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["stories_read"] = static_cast<double>(read.size());
}
BENCHMARK(BM_BaselineCatalogueQueries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
