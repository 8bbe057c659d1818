// A frame of the app's home screen in a wide window against the same in the phone's shape: a
// 1920 x 1080 window at 2x (3840 x 2160 pixels, a canvas of 1920 x 1080 points at 2 pixels a
// point) and a phone-shaped window as tall at the same density (499 x 1080 points). Each frame
// scrolls the home screen by a point (two whole pixels, as a drag of one window unit does), so it
// runs the frame's steps, lays out, moves the kept pixels of the scrolled view and draws what the
// move uncovered. The ratio that counts is the wide frame's time over the phone's, in the same
// run (goal: at most 1.3): with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true it is that of the fastest repetitions, reported by
// the last one that has both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/managers/StorageManager.h"
#include "app/scene/AppScene.h"
#include "app/ui/HomeScreen.h"
#include "platform/docstore/SqliteDocumentStore.h"
#include "platform/images/TestPictures.h"
#include "platform/log/Log.h"
#include "platform/scene/SceneObject.h"
#include "platform/services/DeploymentSettings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "render/CanvasViewport.h"
#include "render/SceneRenderer.h"
#include "support/AppPictures.h"
#include "support/AppPlatform.h"

namespace kavlo {
namespace {

constexpr int kSections = 6;  // the slider, four lists and a grid
constexpr int kPerSection = 20;

// The embedded catalogue with the home sections' stories and their pictures in the local bucket.
struct Catalogue {
    test::AppPlatform p;
    std::unique_ptr<test::AppPictures> pictures;
    std::unique_ptr<SqliteDocumentStore> store;

    Catalogue() {
        Log::SetSink([](LogLevel level, const std::string& line) {
            if (level == LogLevel::Error) fprintf(stderr, "%s\n", line.c_str());
        });
        pictures = std::make_unique<test::AppPictures>(p);
        SqliteStoreOptions options;
        options.file = std::filesystem::path(p.DataPath()) / "catalogue.sqlite";
        options.durable = false;
        store = std::make_unique<SqliteDocumentStore>(options);
        const std::string host = DeploymentSettings().BucketPath().substr(5);
        const std::string portrait =
            pictures->Put(host, "covers/p.png", test::Png(200, 300, 0x336699ff));
        const std::string landscape =
            pictures->Put(host, "covers/l.png", test::Png(320, 180, 0x993366ff));
        const std::string icon =
            pictures->Put(host, "covers/i.png", test::Png(200, 200, 0x669933ff));
        for (int s = 0; s < kSections; ++s) {
            ValueList ids;
            for (int i = 0; i < kPerSection; ++i) {
                const std::string id = "s" + std::to_string(s) + "-" + std::to_string(i);
                store->Set("stories/" + id,
                           DocumentMap{{"file", id},
                                       {"icon", icon},
                                       {"landscape_icon", landscape},
                                       {"portrait_icon", portrait},
                                       {"name", "A story of the sea, number " + std::to_string(i)},
                                       {"publish", true},
                                       {"status", "publish"},
                                       {"updateTime", Timestamp::Now()},
                                       {"views", 1200 + i},
                                       {"episodes", ValueList{}}});
                ids.emplace_back(id);
            }
            const std::string sectionId = s == 0 ? "slider" : "section" + std::to_string(s);
            DocumentMap section{{"index", Value(int64_t{s})},
                                {"name", Value("Section " + std::to_string(s))},
                                {"description", Value("Twenty stories")},
                                {"stories", Value(std::move(ids))}};
            if (s == kSections - 1) section.Set("layout", Value("grid"));
            store->Set("home/" + sectionId, section);
        }
        store->Set("settings/app_settings",
                   DocumentMap{{"showStoryName", Value(true)}, {"showEpisodeCount", Value(true)}});
        PlatformServices& services = p.services;
        services.documents = store.get();
        services.files = pictures->bucket.get();
        services.images = pictures->images.get();
    }
};

// One measured frame: the home screen scrolled by a point (alternately up and down), the frame's
// steps with the layout pass, and the drawing. Apart, so that a profile can count only it:
//   valgrind --tool=callgrind --toggle-collect='*MeasuredFrame*' bench/bench_wide_home
[[gnu::noinline]] bool MeasuredFrame(Scene& scene, SceneRenderer& renderer, RectTransform& content,
                                     float& step, double& drawingSeconds) {
    using Clock = std::chrono::steady_clock;
    content.anchoredPosition = content.anchoredPosition + Vector2{0, step};
    step = -step;
    scene.Frame(1.0f / 60.0f);
    const auto drawn = Clock::now();
    const bool drew = renderer.Render(scene);
    drawingSeconds += std::chrono::duration<double>(Clock::now() - drawn).count();
    return drew;
}

// The fastest frame time seen of each shape, over repetitions: the machine is shared, and the
// least disturbed repetition is the one to compare.
double best[2] = {0, 0};

void BM_HomeFrameOfA1920x1080WindowAt2x(benchmark::State& state) {
    const bool wide = state.range(0) == 1;
    const Vector2 reference{Canvas::kReferenceWidth, Canvas::kReferenceHeight};
    // The window's pixels at 2x; the phone-shaped one as tall.
    const int pixelsHigh = 2160;
    const int pixelsWide = wide ? 3840 : static_cast<int>(reference.x * pixelsHigh / reference.y);
    const Vector2 canvas = CanvasViewport::CanvasFor(reference, pixelsWide, pixelsHigh, 2);
    const CanvasViewport viewport =
        CanvasViewport::Fit(canvas, pixelsWide / 2, pixelsHigh / 2, pixelsWide, pixelsHigh);

    Catalogue c;
    SceneRenderer::Options options;
    options.canvasWidth = canvas.x;
    options.canvasHeight = canvas.y;
    options.scale = viewport.scale;
    SceneRenderer renderer(options);
    Scene& scene = c.p.NewScene();
    renderer.MeasureTextsOf(scene);
    StorageManager::InReview = false;
    AppScene app = BuildAppScene(scene);
    Canvas::SetSize(scene, canvas);
    scene.Load();
    c.p.driver->RunUntilIdle(std::chrono::seconds(60));
    c.p.driver->Advance(8);  // past the splash and the pictures' fade
    c.p.driver->RunUntilIdle(std::chrono::seconds(60));
    if (app.homeScreen->list.size() != kSections - 1) {
        state.SkipWithError("the home screen is not built");
        return;
    }
    renderer.Render(scene);

    RectTransform& content = ui::RectOf(*app.homeScreen->parentContent);
    float step = 1;
    using Clock = std::chrono::steady_clock;
    double seconds = 0, drawing = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!MeasuredFrame(scene, renderer, content, step, drawing)) {
            state.SkipWithError("a frame drew nothing");
            break;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double perFrame = seconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["canvas_width"] = canvas.x;
    // The share of the frame spent drawing (the rest: the frame's steps and the layout pass).
    state.counters["drawing_share"] = seconds > 0 ? drawing / seconds : 0;
    state.counters["pixels"] = static_cast<double>(renderer.width()) * renderer.height();
    state.counters["drawn_items"] = static_cast<double>(renderer.stats().drawn);
    state.counters["redrawn_pixels"] = static_cast<double>(renderer.stats().damagedPixels);
    state.counters["moved_pixels"] = static_cast<double>(renderer.stats().moved);
    double& fastest = best[wide ? 1 : 0];
    if (fastest == 0 || perFrame < fastest) fastest = perFrame;
    if (best[0] > 0 && best[1] > 0) state.counters["ratio_to_phone"] = best[1] / best[0];
}
BENCHMARK(BM_HomeFrameOfA1920x1080WindowAt2x)
    ->ArgName("wide")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
