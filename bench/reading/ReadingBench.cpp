// The reading screen on a cached 300-page episode (the tests' PDF writer: A5, a heading and 30
// lines of text a page), in a scene of its own with the screen's real objects:
// - opening the episode (SetData: the stored page, the file found on the device, the viewer
//   activated) until the first page's pixels are on its page image, against the bare MuPDF
//   calls that open the file and draw page 1 at the same pixel width (same run, alternating);
// - a page turn (the key released, one frame) to a page the viewer rendered ahead: the main
//   thread's time for that frame, against the 1 ms goal and against a frame without a turn.
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/managers/AppManager.h"
#include "app/managers/StorageManager.h"
#include "app/scene/ReadingSceneBuilder.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/StoryCoverScreen.h"
#include "platform/log/Log.h"
#include "platform/pdf/PdfEngine.h"
#include "platform/pdf/PdfViewer.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiFactory.h"
#include "support/AppPlatform.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPages = 300;
constexpr const char* kFile = "episodes/bench/1.pdf";

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reading screen and what it stands on: the profile (AppManager), the file delivery
// (StorageManager), the PDF engine, and the screen's objects as the app's scene builds them.
struct ReadingScene {
    test::AppPlatform p;
    PdfEngine pdf;
    ReadingScreen* reading = nullptr;
    DocumentMap story;
    DocumentMap episode;

    ReadingScene() {
        Log::SetSink([](LogLevel, const std::string&) {});
        Platform().pdf = &pdf;
        test::TestPdfOptions options;
        options.pages = kPages;
        const auto file = std::filesystem::path(p.DataPath()) / kFile;
        std::filesystem::create_directories(file.parent_path());
        test::WriteTestPdf(file, options);

        Scene& scene = *p.scene;
        scene.CreateObject("AppManager").AddComponent<AppManager>();
        scene.CreateObject("StorageManager").AddComponent<StorageManager>();
        SceneObject& canvas = ui::CreateCanvas(scene, "Canvas", 0);
        SceneObject& coverObject = ui::CreateStretched(scene, "StoryCoverScreen", &canvas);
        coverObject.AddComponent<Image>();
        auto& cover = coverObject.AddComponent<StoryCoverScreen>();
        coverObject.SetActive(false);
        SceneObject& readingObject = ui::CreateStretched(scene, "ReadingScreen", &canvas);
        readingObject.AddComponent<Image>();
        reading = &readingObject.AddComponent<ReadingScreen>();
        readingObject.SetActive(false);
        BuildReadingScenes(scene, cover, *reading);
        scene.Load();
        p.driver->Frame();

        episode =
            DocumentMap{{"id", Value("bench-e1")}, {"file", Value(kFile)}, {"index", Value(1)}};
        story = DocumentMap{{"id", Value("bench")}, {"episodes", Value(ValueList{Value(episode)})}};
    }

    PdfViewer& viewer() const { return *reading->pdfViewer; }
    std::string Path() const { return p.DataPath() + "/" + kFile; }
    int PixelWidth() const {
        const float width = viewer().object().GetComponent<RectTransform>()->rect().width;
        return static_cast<int>(std::lround(width * PdfViewer::pixelsPerPoint));
    }

    bool PageShown(int index) const {
        const auto& pages = viewer().PageImages();
        if (static_cast<int>(pages.size()) <= index) return false;
        const Image* page = pages[static_cast<size_t>(index)].get();
        return page && page->sprite && page->sprite->texture;
    }
    // Frames (as fast as they come) until page `index` shows its pixels.
    void UntilShown(int index) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!PageShown(index)) {
            if (Clock::now() > deadline) throw std::runtime_error("the page never showed");
            p.tasks.WaitForActivity(std::chrono::milliseconds(1));
            p.driver->Frame();
        }
    }
    // Leaves the screen as Back does, without a cover to return to: the viewer closes its
    // document and the page objects go.
    void Close() {
        viewer().object().SetActive(false);
        reading->object().SetActive(false);
        p.tasks.RunUntilIdle();
        p.driver->Frame();
    }
};

double ScreenOpenToFirstPage(ReadingScene& s) {
    const auto start = Clock::now();
    s.reading->SetData(s.story, s.episode);
    s.UntilShown(0);
    const double ms = Ms(start);
    s.Close();
    return ms;
}

// The bare way: open, count, load page 1, draw it to an RGB pixmap of the width asked, drop all.
double BareOpenAndFirstPage(fz_context* ctx, const std::string& path, int pixelWidth) {
    const auto start = Clock::now();
    fz_document* doc = fz_open_document(ctx, path.c_str());
    if (fz_count_pages(ctx, doc) != kPages) throw std::runtime_error("page count");
    fz_page* page = fz_load_page(ctx, doc, 0);
    const fz_rect bounds = fz_bound_page(ctx, page);
    const float scale = pixelWidth / (bounds.x1 - bounds.x0);
    fz_pixmap* pixmap =
        fz_new_pixmap_from_page(ctx, page, fz_scale(scale, scale), fz_device_rgb(ctx), 0);
    const double ms = Ms(start);
    benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pixmap));
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
    return ms;
}

void BM_EpisodeOpenToFirstPage_ScreenVsBareMuPdf(benchmark::State& state) {
    ReadingScene s;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    const int width = s.PixelWidth();
    // Warm both (fonts, glyph caches, the file in the page cache).
    BareOpenAndFirstPage(ctx, s.Path(), width);
    ScreenOpenToFirstPage(s);
    std::vector<double> bare, ours;
    bool bareFirst = true;
    for (auto _ : state) {
        double b, o;
        if (bareFirst) {
            b = BareOpenAndFirstPage(ctx, s.Path(), width);
            o = ScreenOpenToFirstPage(s);
        } else {
            o = ScreenOpenToFirstPage(s);
            b = BareOpenAndFirstPage(ctx, s.Path(), width);
        }
        bareFirst = !bareFirst;
        bare.push_back(b);
        ours.push_back(o);
        state.SetIterationTime(o / 1000);
    }
    fz_drop_context(ctx);
    state.counters["pixel_width"] = width;
    state.counters["bare_ms"] = Median(bare);
    state.counters["screen_ms"] = Median(ours);
    state.counters["ratio_to_bare"] = Median(ours) / Median(bare);
}
BENCHMARK(BM_EpisodeOpenToFirstPage_ScreenVsBareMuPdf)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_PageTurnToAPageRenderedAhead(benchmark::State& state) {
    ReadingScene s;
    s.reading->SetData(s.story, s.episode);
    s.UntilShown(0);
    s.p.tasks.RunUntilIdle();
    Scene& scene = *s.p.scene;
    std::vector<double> turns, idle;
    int page = 0;
    for (auto _ : state) {
        // Between two turns the window around the page is rendered and a quiet frame passes.
        state.PauseTiming();
        s.p.tasks.RunUntilIdle();
        s.p.driver->Frame();
        if (!s.viewer().IsLoaded()) throw std::runtime_error("not loaded");
        const auto quiet = Clock::now();
        scene.Frame(1.0f / 60.0f);
        idle.push_back(Ms(quiet));
        state.ResumeTiming();

        const auto start = Clock::now();
        scene.ReleaseKey(Key::Right);
        scene.Frame(1.0f / 60.0f);
        const double ms = Ms(start);
        ++page;
        if (s.viewer().CurrentPageIndex() != page || !s.PageShown(page))
            throw std::runtime_error("the next page was not there at once");
        turns.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (page == kPages - 2) {
            state.PauseTiming();
            s.viewer().GoToPage(0);
            page = 0;
            s.p.tasks.RunUntilIdle();
            s.p.driver->Frame();
            state.ResumeTiming();
        }
    }
    state.counters["turn_ms"] = Median(turns);
    state.counters["quiet_frame_ms"] = Median(idle);
    state.counters["ratio_to_quiet_frame"] = Median(turns) / Median(idle);
    state.counters["ratio_to_1ms_goal"] = Median(turns) / 1.0;
}
BENCHMARK(BM_PageTurnToAPageRenderedAhead)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
