// Start-up to a filled home screen as the catalogue grows: 100, 1,000 and 10,000 stories, all on
// the home screen (sections of 20: the slider, then lists with every fourth a grid), the story
// documents written straight into the embedded catalogue. The ratio that counts is the time with
// 10,000 stories over the time with 100, in the same run (goal: at most 2). In process: the
// scene is built afresh for each run; the store, its file and the pictures stay.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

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

namespace kavlo {
namespace {

constexpr int kPerSection = 20;

struct SizedCatalogue {
    test::AppPlatform p;
    std::unique_ptr<test::AppPictures> pictures;
    std::unique_ptr<SqliteDocumentStore> store;
    int sections = 0;

    explicit SizedCatalogue(int stories) {
        Log::SetSink([](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) fprintf(stderr, "%s\n", line.c_str());
        });
        pictures = std::make_unique<test::AppPictures>(p);
        SqliteStoreOptions options;
        options.file = std::filesystem::path(p.DataPath()) / "catalogue.sqlite";
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        const std::string host = DeploymentSettings().BucketPath().substr(5);
        const std::string cover = pictures->Put(host, "covers/c.png", test::Png(2, 3, 0x336699ff));
        sections = (stories + kPerSection - 1) / kPerSection;
        for (int s = 0; s < sections; ++s) {
            ValueList ids;
            for (int i = 0; i < kPerSection && s * kPerSection + i < stories; ++i) {
                const std::string id = "s" + std::to_string(s) + "-" + std::to_string(i);
                ValueList episodes;
                for (int e = 1; e <= 12; ++e)
                    episodes.emplace_back(
                        DocumentMap{{"file", "episodes/" + id + "/" + std::to_string(e) + ".pdf"},
                                    {"id", id + "-e" + std::to_string(e)},
                                    {"index", e},
                                    {"name", "Episode " + std::to_string(e)}});
                store->Set("stories/" + id, DocumentMap{{"file", id},
                                                        {"icon", cover},
                                                        {"landscape_icon", cover},
                                                        {"portrait_icon", cover},
                                                        {"name", "Story " + id},
                                                        {"publish", true},
                                                        {"status", "publish"},
                                                        {"updateTime", Timestamp::Now()},
                                                        {"views", 1},
                                                        {"episodes", std::move(episodes)}});
                ids.emplace_back(id);
            }
            const std::string sectionId = s == 0 ? "slider" : "section" + std::to_string(s);
            DocumentMap section{{"index", Value(int64_t{s})},
                                {"name", Value("Section " + std::to_string(s))},
                                {"description", Value("Stories")},
                                {"stories", Value(std::move(ids))}};
            if (s % 4 == 3) section.Set("layout", Value("grid"));
            store->Set("home/" + sectionId, section);
        }
        store->Set("settings/app_settings", DocumentMap{{"showStoryName", Value(true)}});
        PlatformServices& services = Platform();
        services.documents = store.get();
        services.files = pictures->bucket.get();
        services.images = pictures->images.get();
    }
};

// Every tile the list has built holds its story; a list whose tiles are all still waiting for
// their places to come near the view counts as filled only where `mustShow` is false.
bool Filled(const StoryListViewer& viewer, bool mustShow) {
    for (const auto& tile : viewer.storyItems)
        if (!tile->storyData || tile->storyData->Empty()) return false;
    return !viewer.storyItems.empty() || (!mustShow && viewer.waitingCount() > 0);
}

// The home screen as the reader sees it: every section built, the slider and the first section
// (on screen at start) with their tiles, and every tile built so far filled.
bool FilledHome(const HomeScreen& home, int sections) {
    if (static_cast<int>(home.list.size()) != sections - 1 || !Filled(*home.sliderViewer, true))
        return false;
    for (size_t i = 0; i < home.list.size(); ++i)
        if (!Filled(*home.list[i]->GetComponent<StoryListViewer>(), i == 0)) return false;
    return true;
}

std::map<int, double> seconds;

void BM_StartUpToAFilledHomeScreenOf(benchmark::State& state) {
    const int stories = static_cast<int>(state.range(0));
    SizedCatalogue c(stories);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Scene& scene = c.p.NewScene();
        StorageManager::InReview = false;
        AppScene app = BuildAppScene(scene);
        scene.Load();
        for (;;) {
            scene.Frame(1.0f / 60.0f);
            if (FilledHome(*app.homeScreen, c.sections)) break;
            c.p.tasks.WaitForActivity(std::chrono::milliseconds(1));
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds[stories] = s;
        state.PauseTiming();
        c.p.driver->RunUntilIdle(std::chrono::minutes(10));
        state.ResumeTiming();
    }
    if (seconds.count(100) && stories != 100)
        state.counters["ratio_to_100_stories"] = seconds[stories] / seconds[100];
}
BENCHMARK(BM_StartUpToAFilledHomeScreenOf)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
