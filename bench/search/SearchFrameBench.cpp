// The frame after each typed key of the home screen's search, on an embedded catalogue of 10,000
// published stories: the key's frame, then the frames until the answer is on screen (the search
// runs on a worker), each drawn by the renderer (which redraws only what changed). Baseline: a
// frame of the same home screen with the search closed, after a key it acts on (a line
// scrolled), drawn whole (an idle frame draws nothing, so the whole screen is the fair unit).
// Both report the main thread's CPU beside the wall time; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "app/managers/StorageManager.h"
#include "app/scene/AppScene.h"
#include "app/ui/HomeScreen.h"
#include "app/ui/Screens.h"
#include "app/ui/StoryListViewer.h"
#include "app/ui/StorySearch.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/InputField.h"
#include "render/SceneRenderer.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

constexpr int kStories = 10000;
const char* const kWords[] = {"Wolves", "Café", "Łódź", "Harbour", "Night",  "Garden", "Sea",
                              "Crème",  "Noël", "Ærø",  "Winter",  "Summer", "Train",  "Letters"};

DocumentMap Story(int n) {
    const auto word = [](int k) { return std::string(kWords[k % std::size(kWords)]); };
    ValueList episodes;
    for (int e = 1; e <= 3; ++e)
        episodes.emplace_back(DocumentMap{{"id", Value("e" + std::to_string(e))},
                                          {"name", Value("Episode " + std::to_string(e))}});
    return DocumentMap{{"name", word(n) + " " + word(n / 13) + " " + std::to_string(n)},
                       {"author", word(n * 7 + 3) + " Lee"},
                       {"genre", word(n / 5)},
                       {"description", "A tale of " + word(n * 11) + " and " + word(n * 3 + 1)},
                       {"publish", true},
                       {"episodes", Value(std::move(episodes))},
                       {"updateTime", Timestamp{1797972420 + n, 0}}};
}

// The app on the catalogue, its home screen shown with one section of 20 stories, drawn.
struct App {
    test::AppPlatform p;
    std::unique_ptr<SqliteDocumentStore> store;
    std::unique_ptr<SceneRenderer> renderer;
    AppScene app;
    bool ready = false;

    App() {
        Log::SetSink([](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) fprintf(stderr, "%s\n", line.c_str());
        });
        SqliteStoreOptions options;
        options.file = std::filesystem::path(p.DataPath()) / "catalogue.sqlite";
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        p.services.documents = store.get();
        ValueList section;
        for (int n = 0; n < kStories; ++n) {
            if (!store->Set("stories/story-" + std::to_string(n), Story(n)).Ok()) return;
            if (n < 20) section.emplace_back("story-" + std::to_string(n));
        }
        store->Set("home/new", DocumentMap{{"index", Value(int64_t{1})},
                                           {"name", Value("New")},
                                           {"description", Value("Twenty stories")},
                                           {"stories", Value(std::move(section))}});
        store->Set("settings/app_settings", DocumentMap{{"showStoryName", Value(true)}});
        renderer = std::make_unique<SceneRenderer>();
        renderer->MeasureTextsOf(*p.scene);
        StorageManager::InReview = false;
        app = BuildAppScene(*p.scene);
        p.scene->Load();
        p.driver->RunUntilIdle();
        // The splash fades out over its first seconds.
        for (int i = 0; i < 600 && app.screens->splash && app.screens->splash->activeSelf(); ++i)
            p.driver->Frame();
        p.driver->RunUntilIdle();
        ready = app.homeScreen->list.size() == 1 && app.homeScreen->object().activeSelf();
        Draw();
    }
    void Draw() { renderer->Render(*p.scene); }
    void Frame() {
        p.scene->Frame(1.0f / 60.0f);
        Draw();
    }
};

App& Shared() {
    static App app;
    return app;
}

void FrameWithoutTheSearchField(benchmark::State& state) {
    App& a = Shared();
    if (!a.ready) return state.SkipWithError("the home screen is not built");
    a.app.homeScreen->search->Close();
    a.Frame();
    bool down = true;
    for (auto _ : state) {
        a.p.scene->ReleaseKey(down ? Key::Down : Key::Up);
        down = !down;
        a.renderer->Invalidate();
        a.Frame();
    }
}

// Each iteration is one key typed into the field: "w", "o", ... "s", then the word erased key
// by key, so every key asks a new search; it ends with the frame that shows the answer.
void FrameAfterATypedKey(benchmark::State& state) {
    App& a = Shared();
    if (!a.ready) return state.SkipWithError("the home screen is not built");
    StorySearch& search = *a.app.homeScreen->search;
    search.Open();
    a.Frame();
    InputField& field = *search.field;
    field.SetText("");
    a.p.driver->RunUntilIdle();
    const std::string word = "wolves";
    size_t step = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const size_t at = step % (2 * word.size());
        if (at < word.size())
            field.Insert(word.substr(at, 1));
        else
            field.Backspace();
        ++step;
        a.Frame();
        ++frames;
        while (search.Searching()) {
            a.p.tasks.WaitForActivity(std::chrono::milliseconds(1));
            a.Frame();
            ++frames;
        }
    }
    if (search.results->storyItems.empty() && field.text().empty() == false)
        state.SkipWithError("no results shown");
    state.counters["frames_per_key"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    search.Close();
    a.Frame();
}

BENCHMARK(FrameWithoutTheSearchField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FrameAfterATypedKey)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred)
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find("FrameWithoutTheSearchField/real_time");
        const auto typed = times_.find("FrameAfterATypedKey/real_time");
        if (base == times_.end() || typed == times_.end() || base->second.first <= 0) return;
        std::printf(
            "FrameAfterATypedKey / FrameWithoutTheSearchField = %.2f wall (%.3f ms vs %.3f ms), "
            "%.2f main-thread CPU (%.3f ms vs %.3f ms); a frame is 16.7 ms\n",
            typed->second.first / base->second.first, typed->second.first, base->second.first,
            typed->second.second / base->second.second, typed->second.second, base->second.second);
    }

  private:
    std::map<std::string, std::pair<double, double>> times_;
};

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kavlo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
