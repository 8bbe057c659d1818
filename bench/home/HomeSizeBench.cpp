// Start-up to a filled home screen as the catalogue grows: 100 to 100,000 stories, all on
// the home screen (sections of 20: the slider, then lists with every fourth a grid), the story
// documents written straight into the embedded catalogue with pictures of their own (up to
// 10,000 distinct ones), the texts measured by the text engine.
// The ratios that count are the time with 10,000 stories over the time with 100, and with 100,000
// over 1,000, in the same run (goal: at most 2 each). In process: the
// scene is built afresh for each run; the store, its file and the pictures stay.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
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
#include "platform/ui/ScrollRect.h"
#include "render/TextEngine.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

constexpr int kPerSection = 20;

// The stories of each home section, in order.
using Shape = std::vector<int>;

// Sections of 20 holding `stories` stories.
Shape SectionsOf20(int stories) {
    Shape shape;
    for (int left = stories; left > 0; left -= kPerSection) shape.push_back(std::min(left, 20));
    return shape;
}

// The demo catalogue's home: the slider, two lists of four and a grid of six.
const Shape kDemoShape = {4, 4, 4, 6};

// Writes the home sections of `shape` (the slider, then lists with every fourth a grid) with a
// story document for each of their stories, the n-th story's pictures at covers[n % size], and a
// settings document; the number of sections.
int WriteCatalogue(SqliteDocumentStore& store, const Shape& shape,
                   const std::vector<std::string>& covers) {
    const int sections = static_cast<int>(shape.size());
    size_t story = 0;
    for (int s = 0; s < sections; ++s) {
        ValueList ids;
        for (int i = 0; i < shape[static_cast<size_t>(s)]; ++i) {
            const std::string& cover = covers[story++ % covers.size()];
            const std::string id = "s" + std::to_string(s) + "-" + std::to_string(i);
            ValueList episodes;
            for (int e = 1; e <= 12; ++e)
                episodes.emplace_back(
                    DocumentMap{{"file", "episodes/" + id + "/" + std::to_string(e) + ".pdf"},
                                {"id", id + "-e" + std::to_string(e)},
                                {"index", e},
                                {"name", "Episode " + std::to_string(e)}});
            store.Set("stories/" + id, DocumentMap{{"file", id},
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
        store.Set("home/" + sectionId, section);
    }
    store.Set("settings/app_settings", DocumentMap{{"showStoryName", Value(true)}});
    return sections;
}

// Distinct pictures for the stories: one for each up to kCovers stories (more than a screen or a
// scroll's margin ever shows at once), then taken again; 60 x 90 pixels, each of its own colour.
constexpr int kCovers = 10000;

int CoversFor(int stories) { return std::min(stories, kCovers); }

std::string CoverBytes(int n) {
    const uint32_t colour = (static_cast<uint32_t>(n + 1) * 2654435761u) & 0xFFFFFF00u;
    return test::Png(60, 90, colour | 0xFFu);
}

std::string CoverPath(int n) { return "covers/c" + std::to_string(n) + ".png"; }

void LogErrorsOnly() {
    Log::SetSink([](LogLevel level, const std::string& line) {
        if (level == LogLevel::Error) fprintf(stderr, "%s\n", line.c_str());
    });
}

struct SizedCatalogue {
    test::AppPlatform p;
    std::unique_ptr<test::AppPictures> pictures;
    std::unique_ptr<SqliteDocumentStore> store;
    int sections = 0;

    explicit SizedCatalogue(int stories) : SizedCatalogue(SectionsOf20(stories)) {}
    explicit SizedCatalogue(const Shape& shape) {
        LogErrorsOnly();
        pictures = std::make_unique<test::AppPictures>(p);
        SqliteStoreOptions options;
        options.file = std::filesystem::path(p.DataPath()) / "catalogue.sqlite";
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        const std::string host = DeploymentSettings().BucketPath().substr(5);
        int stories = 0;
        for (int n : shape) stories += n;
        std::vector<std::string> covers;
        for (int n = 0; n < CoversFor(stories); ++n)
            covers.push_back(pictures->Put(host, CoverPath(n), CoverBytes(n)));
        sections = WriteCatalogue(*store, shape, covers);
        PlatformServices& services = p.services;
        services.documents = store.get();
        services.files = pictures->bucket.get();
        services.images = pictures->images.get();
    }
};

// Every tile the list has built holds its story; a list whose tiles are all still waiting for
// their places to come near the view counts as filled only where `mustShow` is false.
// A fresh scene whose texts are measured by the text engine, as in the app's window.
Scene& NewMeasuredScene(test::AppPlatform& p) {
    static auto engine = [] {
        auto made = std::make_shared<TextEngine>();
        made->Measure("Fonts loaded before the first run", 14, false, 0);
        return made;
    }();
    Scene& scene = p.NewScene();
    RunContext context = scene.context();
    context.measurer = [](const std::string& text, float fontSize, bool bold, float wrapWidth) {
        return engine->Measure(text, fontSize, bold, wrapWidth);
    };
    scene.SetContext(std::move(context));
    return scene;
}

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
        Scene& scene = NewMeasuredScene(c.p);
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
    if (seconds.count(1000) && stories > 1000)
        state.counters["ratio_to_1000_stories"] = seconds[stories] / seconds[1000];
}
BENCHMARK(BM_StartUpToAFilledHomeScreenOf)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One frame of the filled home screen while it scrolls (8 points a frame, down to the end and
// back up), in process: the demo's home against ones of 1,000 and 10,000 stories (50 and 500
// sections). The ratios that count are each frame over the demo's, in the same run (goal: at
// most 1.3), and 10,000 over 1,000 (goal: at most 1.1).
std::map<int, double> frameSeconds;

void BM_ScrollFrameOfTheHome(benchmark::State& state) {
    const int stories = static_cast<int>(state.range(0));
    SizedCatalogue c(stories == 0 ? kDemoShape : SectionsOf20(stories));
    Scene& scene = NewMeasuredScene(c.p);
    StorageManager::InReview = false;
    AppScene app = BuildAppScene(scene);
    scene.Load();
    while (!FilledHome(*app.homeScreen, c.sections)) {
        scene.Frame(1.0f / 60.0f);
        c.p.tasks.WaitForActivity(std::chrono::milliseconds(1));
    }
    c.p.driver->RunUntilIdle();
    auto* scroll = app.homeScreen->parentContent->parent()->GetComponent<ScrollRect>();
    float step = 8;
    auto frame = [&] {
        const float before = scroll->normalizedPosition().y;
        scroll->ScrollBy({0, step});
        if (scroll->normalizedPosition().y == before) step = -step;  // an end: turn back
        scene.Frame(1.0f / 60.0f);
    };
    // One sweep down to the end and back up first, however long the home: every tile is built,
    // every picture asked for.
    while (step > 0) frame();
    while (step < 0) frame();
    c.p.driver->RunUntilIdle();
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    frameSeconds[stories] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(std::max<int64_t>(1, frames));
    if (stories != 0 && frameSeconds.count(0))
        state.counters["ratio_to_demo"] = frameSeconds[stories] / frameSeconds[0];
    if (stories == 10000 && frameSeconds.count(1000))
        state.counters["ratio_to_1000"] = frameSeconds[stories] / frameSeconds[1000];
    state.counters["updating"] = static_cast<double>(scene.updateListSize());
    state.counters["tiles_built"] = [&] {
        double n = static_cast<double>(app.homeScreen->sliderViewer->storyItems.size());
        for (const auto& section : app.homeScreen->list)
            n += static_cast<double>(section->GetComponent<StoryListViewer>()->storyItems.size());
        return n;
    }();
}
BENCHMARK(BM_ScrollFrameOfTheHome)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The whole program: `kavlo --headless` on a data folder holding the catalogue, from its start
// until it has run frames to the end of all background work (the home screen built and the
// tiles that show filled, with their pictures), and its exit. Each size runs in fresh
// processes, the sizes taking turns; the figures are the medians of the runs: the time, the
// peak memory (maximum resident set) and their ratios to 100 stories.
struct ProgramRun {
    double seconds = 0;
    double peakMegabytes = 0;
    int exit = -1;
};

struct DataFolder {
    test::TempDir dir;
    std::filesystem::path script;

    explicit DataFolder(int stories) {
        const std::filesystem::path data = dir.path() / "data";
        std::filesystem::create_directories(data);
        const std::string host = DeploymentSettings().BucketPath().substr(5);
        std::filesystem::create_directories(data / "bucket" / host / "covers");
        std::vector<std::string> covers;
        for (int n = 0; n < CoversFor(stories); ++n) {
            std::ofstream(data / "bucket" / host / CoverPath(n), std::ios::binary) << CoverBytes(n);
            covers.push_back("gs://" + host + "/" + CoverPath(n));
        }
        SqliteStoreOptions options;
        options.file = data / "catalogue.sqlite";
        options.durable = false;
        SqliteDocumentStore store(options);
        WriteCatalogue(store, SectionsOf20(stories), covers);
        script = dir.path() / "script.txt";
        std::ofstream(script) << "idle\n";
        for (const char* sub : {"config", "cache", "state"})
            std::filesystem::create_directories(dir.path() / sub);
    }

    ProgramRun Run() const {
        std::vector<std::string> args = {
            KAVLO_PROGRAM, "--headless", "--data-dir", (dir.path() / "data").string(),
            "--frames",    "1",          "--script",   script.string()};
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                        "XDG_CACHE_HOME=" + (dir.path() / "cache").string(),
                                        "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                                        "HOME=" + dir.path().string()};
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (dir.path() / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ProgramRun run;
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            rusage usage{};
            if (wait4(pid, &status, 0, &usage) == pid) {
                run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
            }
        }
        run.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_WholeProgramStartUp(benchmark::State& state) {
    constexpr int kRuns = 5;
    const DataFolder small(100), large(10000);
    std::vector<double> smallSeconds, largeSeconds, smallPeak, largePeak;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            for (const DataFolder* folder : {&small, &large}) {
                const ProgramRun run = folder->Run();
                if (run.exit != 0) {
                    state.SkipWithError(("kavlo ended with " + std::to_string(run.exit)).c_str());
                    return;
                }
                (folder == &small ? smallSeconds : largeSeconds).push_back(run.seconds);
                (folder == &small ? smallPeak : largePeak).push_back(run.peakMegabytes);
            }
        }
    }
    state.counters["s_100_stories"] = Median(smallSeconds);
    state.counters["s_10000_stories"] = Median(largeSeconds);
    state.counters["time_ratio"] = Median(largeSeconds) / Median(smallSeconds);
    state.counters["MB_100_stories"] = Median(smallPeak);
    state.counters["MB_10000_stories"] = Median(largePeak);
    state.counters["memory_ratio"] = Median(largePeak) / Median(smallPeak);
}
BENCHMARK(BM_WholeProgramStartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
