// The reading screen on a cached 300-page episode (the tests' PDF writer: A5, a heading and 30
// lines of text a page), in a scene of its own with the screen's real objects:
// - opening the episode (SetData: the stored page, the file found on the device, the viewer
//   activated) until the first page's pixels are on its page image, against the bare MuPDF
//   calls that open the file and draw page 1 at the same pixel width (same run, alternating),
//   the processor time of all threads beside the wall time;
// - a zoom step until the page being read shows at the new width (and until the frame that shows
//   it is drawn), against bare MuPDF drawing that page at that width;
// - a page turn (the key released, one frame) to a page the viewer rendered ahead: the main
//   thread's time for that frame, against the 1 ms goal and against a frame without a turn;
// - paging through a whole episode of 300 and of 2,000 pages (open it, then turn to the next page
//   as soon as the current one shows, to the last), in a fresh process of this program, against
//   `mutool draw` of the same pages at the same pixel width (it draws every page and writes none;
//   its own per-page lines are counted to make sure), both timed and their peak memory taken as
//   whole processes, in pairs that alternate which goes first. The screen pages on one PDF thread
//   there, as mutool draws on one, so that both do the same work with the same threads; each
//   side's processor time is reported beside its wall time.
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/managers/AppManager.h"
#include "app/managers/StorageManager.h"
#include "app/scene/ReadingSceneBuilder.h"
#include "app/ui/ReadingScreen.h"
#include "app/ui/StoryCoverScreen.h"
#include "platform/images/Texture.h"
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
#include "render/SceneRenderer.h"
#include "support/AppPlatform.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPages = 300;
// The PDF threads the screen draws on, as the app has them by default: fixed here, so that the
// figures do not move with a default.
constexpr int kPdfThreads = 2;
// Paging against mutool: its one thread.
constexpr int kPagingPdfThreads = 1;
constexpr const char* kFile = "episodes/bench/1.pdf";

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The peak resident memory of this process so far.
long OwnPeakKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The reading screen and what it stands on: the profile (AppManager), the file delivery
// (StorageManager), the PDF engine, and the screen's objects as the app's scene builds them.
struct ReadingScene {
    test::AppPlatform p;
    PdfEngine pdf;
    ReadingScreen* reading = nullptr;
    DocumentMap story;
    DocumentMap episode;

    // With no `source`, a 300-page episode is written; else `source` is the episode's file. The PDF
    // engine draws on `pdfThreads` threads.
    explicit ReadingScene(const std::string& source = "", int pdfThreads = kPdfThreads)
        : pdf(PdfEngine::Options{.threads = pdfThreads}) {
        Log::SetSink([](LogLevel, const std::string&) {});
        p.services.pdf = &pdf;
        const auto file = std::filesystem::path(p.DataPath()) / kFile;
        std::filesystem::create_directories(file.parent_path());
        if (source.empty()) {
            test::TestPdfOptions options;
            options.pages = kPages;
            test::WriteTestPdf(file, options);
        } else {
            std::filesystem::copy_file(source, file);
        }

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
        const Image* page = viewer().PageImage(index);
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

// The processor time of the whole process so far, every thread's, in milliseconds.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A side's wall time and the processor time all threads spent meanwhile.
struct Timed {
    double ms = 0;
    double cpuMs = 0;
};

Timed ScreenOpenToFirstPage(ReadingScene& s) {
    const double cpu = ProcessCpuMs();
    const auto start = Clock::now();
    s.reading->SetData(s.story, s.episode);
    s.UntilShown(0);
    const Timed timed{Ms(start), ProcessCpuMs() - cpu};
    s.Close();
    return timed;
}

// The bare way: open, count, load page 1, draw it to an RGB pixmap of the width asked, drop all.
Timed BareOpenAndFirstPage(fz_context* ctx, const std::string& path, int pixelWidth) {
    const double cpu = ProcessCpuMs();
    const auto start = Clock::now();
    fz_document* doc = fz_open_document(ctx, path.c_str());
    if (fz_count_pages(ctx, doc) != kPages) throw std::runtime_error("page count");
    fz_page* page = fz_load_page(ctx, doc, 0);
    const fz_rect bounds = fz_bound_page(ctx, page);
    const float scale = pixelWidth / (bounds.x1 - bounds.x0);
    fz_pixmap* pixmap =
        fz_new_pixmap_from_page(ctx, page, fz_scale(scale, scale), fz_device_rgb(ctx), 0);
    const Timed timed{Ms(start), ProcessCpuMs() - cpu};
    benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pixmap));
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
    return timed;
}

void BM_EpisodeOpenToFirstPage_ScreenVsBareMuPdf(benchmark::State& state) {
    ReadingScene s;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    const int width = s.PixelWidth();
    // Warm both (fonts, glyph caches, the file in the page cache).
    BareOpenAndFirstPage(ctx, s.Path(), width);
    ScreenOpenToFirstPage(s);
    std::vector<double> bare, ours, bareCpu, oursCpu;
    bool bareFirst = true;
    for (auto _ : state) {
        Timed b, o;
        if (bareFirst) {
            b = BareOpenAndFirstPage(ctx, s.Path(), width);
            o = ScreenOpenToFirstPage(s);
        } else {
            o = ScreenOpenToFirstPage(s);
            b = BareOpenAndFirstPage(ctx, s.Path(), width);
        }
        bareFirst = !bareFirst;
        bare.push_back(b.ms);
        ours.push_back(o.ms);
        bareCpu.push_back(b.cpuMs);
        oursCpu.push_back(o.cpuMs);
        state.SetIterationTime(o.ms / 1000);
    }
    fz_drop_context(ctx);
    state.counters["pixel_width"] = width;
    state.counters["pdf_threads"] = kPdfThreads;
    state.counters["bare_ms"] = Median(bare);
    state.counters["screen_ms"] = Median(ours);
    state.counters["ratio_to_bare"] = Median(ours) / Median(bare);
    // The screen works on several threads (its PDF threads, the task pool, the preference
    // writer), bare MuPDF on one: the processor time of every thread of the process meanwhile,
    // beside the wall time.
    state.counters["bare_cpu_ms"] = Median(bareCpu);
    state.counters["screen_cpu_ms"] = Median(oursCpu);
    state.counters["cpu_ratio_to_bare"] = Median(oursCpu) / Median(bareCpu);
}
BENCHMARK(BM_EpisodeOpenToFirstPage_ScreenVsBareMuPdf)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A zoom step (ReadingScreen::ZoomIn, or the way back to the width) until the current page shows
// at the new width, against bare MuPDF drawing that page at the same width from a document it
// holds open (the viewer's document is open too), alternating in the same run.
int ShownWidth(const ReadingScene& s, int index) {
    const Image* page = s.viewer().PageImage(index);
    return page && page->sprite && page->sprite->texture ? page->sprite->texture->Width() : 0;
}

double BarePageAt(fz_context* ctx, fz_document* doc, int index, int pixelWidth) {
    const auto start = Clock::now();
    fz_page* page = fz_load_page(ctx, doc, index);
    const fz_rect bounds = fz_bound_page(ctx, page);
    const float scale = pixelWidth / (bounds.x1 - bounds.x0);
    fz_pixmap* pixmap =
        fz_new_pixmap_from_page(ctx, page, fz_scale(scale, scale), fz_device_rgb(ctx), 0);
    const double ms = Ms(start);
    benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pixmap));
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_page(ctx, page);
    return ms;
}

void BM_ZoomStepToTheSharpPage_ScreenVsBareMuPdf(benchmark::State& state) {
    ReadingScene s;
    s.reading->SetData(s.story, s.episode);
    s.UntilShown(0);
    s.viewer().GoToPage(10);
    s.p.driver->Frame();
    s.UntilShown(10);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    fz_document* doc = fz_open_document(ctx, s.Path().c_str());
    const int plain = s.PixelWidth();
    const int zoomed = static_cast<int>(std::lround(plain * ReadingScreen::kZoomStep));
    BarePageAt(ctx, doc, 10, zoomed);  // warm the fonts and glyphs at that size
    // The frames drawn as the app's window draws them, at the pixels per point the pages use.
    SceneRenderer::Options drawing;
    drawing.scale = PdfViewer::pixelsPerPoint;
    SceneRenderer renderer(drawing);
    std::vector<double> bare, ours, framed;
    bool in = true;
    for (auto _ : state) {
        // The pages around have been rendered ahead at the width of the last step: a reader does
        // not zoom again within milliseconds.
        s.p.tasks.RunUntilIdle();
        s.p.driver->Frame();
        renderer.Render(*s.p.scene);
        const int page = s.viewer().CurrentPageIndex();
        const int width = in ? zoomed : plain;
        const double b0 = in ? BarePageAt(ctx, doc, page, width) : 0;
        const auto start = Clock::now();
        if (in)
            s.reading->ZoomIn();
        else
            s.reading->FitWidth();
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (ShownWidth(s, page) != width) {
            if (Clock::now() > deadline) throw std::runtime_error("the zoomed page never showed");
            s.p.tasks.WaitForActivity(std::chrono::milliseconds(1));
            s.p.driver->Frame();
        }
        const double o = Ms(start);
        if (!renderer.Render(*s.p.scene)) throw std::runtime_error("the frame was not drawn");
        framed.push_back(Ms(start));
        const double b = in ? b0 : BarePageAt(ctx, doc, page, width);
        in = !in;
        bare.push_back(b);
        ours.push_back(o);
        state.SetIterationTime(o / 1000);
    }
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
    s.Close();
    // Each step's ratio to the bare drawing next to it in time (the load on the machine moves).
    std::vector<double> ratios, frameRatios;
    for (size_t i = 0; i < ours.size(); ++i) {
        ratios.push_back(ours[i] / bare[i]);
        frameRatios.push_back(framed[i] / bare[i]);
    }
    state.counters["bare_ms"] = Median(bare);
    state.counters["screen_ms"] = Median(ours);
    state.counters["ratio_to_bare"] = Median(ratios);
    // Up to the window's frame that shows the page drawn (its pixels converted for drawing).
    state.counters["screen_frame_ms"] = Median(framed);
    state.counters["frame_ratio_to_bare"] = Median(frameRatios);
}
BENCHMARK(BM_ZoomStepToTheSharpPage_ScreenVsBareMuPdf)
    ->Iterations(100)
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

// The child's side: opens the episode at `source` on the reading screen and turns to the next
// page as soon as the current one shows its pixels, to the last page. Prints the pixel width, the
// page count and the time from SetData to the last page shown.
int PageThrough(const std::string& source) {
    ReadingScene s(source, kPagingPdfThreads);
    const auto start = Clock::now();
    s.reading->SetData(s.story, s.episode);
    s.UntilShown(0);
    const int pages = s.viewer().PageCount();
    int shown = 1;
    for (int page = 1; page < pages; ++page) {
        s.p.scene->ReleaseKey(Key::Right);
        s.p.driver->Frame();
        s.UntilShown(page);
        if (s.viewer().CurrentPageIndex() == page) ++shown;
    }
    const double ms = Ms(start);
    std::printf("width=%d pages=%d shown=%d paging_ms=%.1f peak_kb=%ld\n", s.PixelWidth(), pages,
                shown, ms, OwnPeakKb());
    return 0;
}

// A program run as a process of its own, its standard output and standard error into files: the
// wall time, the processor time and the peak resident memory (the kernel's count).
struct ProcessRun {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMb = 0;
    double floorMb = 0;  // the measuring process's own peak: no figure can show less
    std::string out;
    std::string err;
};

double Field(const std::string& out, const char* name) {
    const auto at = out.find(std::string(name) + "=");
    if (at == std::string::npos) throw std::runtime_error(std::string("no ") + name + " in " + out);
    return std::stod(out.substr(at + std::strlen(name) + 1));
}

// The measuring side, in a fresh process of this program (the --measure mode): a process started
// from a large one takes the large one's peak as its own (the kernel counts the parent's memory
// at the exec), so the program is started from this small process. Prints the figures.
int Measure(char** args, const char* outFile, const char* errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const long floorKb = OwnPeakKb();
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args, environ) != 0) return 2;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 3;
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("seconds=%.6f cpu_seconds=%.6f peak_kb=%ld floor_kb=%ld\n", Ms(start) / 1000, cpu,
                usage.ru_maxrss, floorKb);
    return 0;
}

ProcessRun RunMeasured(const std::vector<std::string>& args, const std::filesystem::path& dir) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto out = dir / "out.txt", err = dir / "err.txt";
    std::vector<std::string> measured = {self, "--measure", out.string(), err.string()};
    measured.insert(measured.end(), args.begin(), args.end());
    const auto run = test::RunProgram(measured, {}, dir);
    if (run.exit != 0) throw std::runtime_error(args[0] + " failed: " + run.out + run.err);
    ProcessRun result;
    result.seconds = Field(run.out, "seconds");
    result.cpuSeconds = Field(run.out, "cpu_seconds");
    result.peakMb = Field(run.out, "peak_kb") / 1024;
    result.floorMb = Field(run.out, "floor_kb") / 1024;
    result.out = test::ReadWholeFile(out);
    result.err = test::ReadWholeFile(err);
    return result;
}

// `mutool draw -s t` prints a line for each page it drew ("page FILE N ...ms"): the baseline did
// the work only when every page is there.
int PagesDrawnByMutool(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    int drawn = 0;
    while (std::getline(lines, line))
        if (line.rfind("page ", 0) == 0) ++drawn;
    return drawn;
}

// One episode length: its file, both commands and what their runs gave.
struct PagingSide {
    int pages;
    std::string pdf;
    std::vector<std::string> screen;
    std::vector<std::string> mutool;
    int width = 0;
    std::vector<double> ratios, cpuRatios, screenSeconds, mutoolSeconds, screenPaging;
    double screenPeak = 0, mutoolPeak = 0, floor = 0;

    PagingSide(int n, const std::filesystem::path& dir) : pages(n) {
        pdf = (dir / ("episode-" + std::to_string(n) + ".pdf")).string();
        test::TestPdfOptions options;
        options.pages = n;
        test::WriteTestPdf(pdf, options);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        screen = {self, "--page-through", pdf};
        // A first run of each warms the file cache and gives the width the screen draws at.
        const ProcessRun warm = RunMeasured(screen, dir);
        width = static_cast<int>(Field(warm.out, "width"));
        if (static_cast<int>(Field(warm.out, "pages")) != pages) throw std::runtime_error("pages");
        mutool = {"/usr/bin/mutool", "draw", "-q", "-s", "t", "-w", std::to_string(width), pdf};
        RunMeasured(mutool, dir);
    }

    // Both sides back to back, `times` pairs (which side goes first alternates); the ratio of
    // their summed times.
    double Pairs(int times, const std::filesystem::path& dir) {
        double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
        for (int i = 0; i < times; ++i) {
            const bool mutoolFirst = (screenSeconds.size() + static_cast<size_t>(i)) % 2 == 0;
            ProcessRun s, m;
            if (mutoolFirst) m = RunMeasured(mutool, dir);
            s = RunMeasured(screen, dir);
            if (!mutoolFirst) m = RunMeasured(mutool, dir);
            if (PagesDrawnByMutool(m.err) != pages)
                throw std::runtime_error("mutool drew " +
                                         std::to_string(PagesDrawnByMutool(m.err)) + " pages of " +
                                         std::to_string(pages));
            if (static_cast<int>(Field(s.out, "shown")) != pages)
                throw std::runtime_error("the screen did not show every page");
            ours += s.seconds;
            theirs += m.seconds;
            oursCpu += s.cpuSeconds;
            theirsCpu += m.cpuSeconds;
            screenSeconds.push_back(s.seconds);
            mutoolSeconds.push_back(m.seconds);
            screenPaging.push_back(Field(s.out, "paging_ms") / 1000);
            screenPeak = std::max(screenPeak, s.peakMb);
            mutoolPeak = std::max(mutoolPeak, m.peakMb);
            floor = std::max({floor, s.floorMb, m.floorMb});
        }
        ratios.push_back(ours / theirs);
        cpuRatios.push_back(oursCpu / theirsCpu);
        return ours / theirs;
    }

    void Report(benchmark::State& state, const std::string& prefix) const {
        state.counters[prefix + "ratio_to_mutool"] = Median(ratios);
        state.counters[prefix + "ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters[prefix + "ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters[prefix + "cpu_ratio_to_mutool"] = Median(cpuRatios);
        // Whole processes on both sides (what the ratios compare), and the screen's paging alone
        // (from opening the episode to its last page shown, without the process's start).
        state.counters[prefix + "screen_process_ms_per_page"] =
            Median(screenSeconds) * 1000 / pages;
        state.counters[prefix + "mutool_process_ms_per_page"] =
            Median(mutoolSeconds) * 1000 / pages;
        state.counters[prefix + "screen_paging_ms_per_page"] = Median(screenPaging) * 1000 / pages;
        state.counters[prefix + "screen_peak_MB"] = screenPeak;
        state.counters[prefix + "mutool_peak_MB"] = mutoolPeak;
    }
};

// Paging through 300 and 2,000 pages, each against mutool, and the one ratio over the other. The
// machine's load moves over seconds, so each repetition measures both lengths in one stretch of
// time of about the same length on each side: seven pairs of 300 pages (about as long as one pair
// of 2,000) and one pair of 2,000, the order alternating between repetitions. The figures are
// the medians over the repetitions.
void BM_PagingThroughEpisode_ScreenVsMutool(benchmark::State& state) {
    constexpr int kShortPairs = 7;
    test::TempDir dir;
    PagingSide shortSide(300, dir.path());
    PagingSide longSide(2000, dir.path());
    std::vector<double> ratioOfRatios, cpuRatioOfRatios;
    bool shortFirst = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        double shortRatio, longRatio;
        if (shortFirst) {
            shortRatio = shortSide.Pairs(kShortPairs, dir.path());
            longRatio = longSide.Pairs(1, dir.path());
        } else {
            longRatio = longSide.Pairs(1, dir.path());
            shortRatio = shortSide.Pairs(kShortPairs, dir.path());
        }
        shortFirst = !shortFirst;
        ratioOfRatios.push_back(longRatio / shortRatio);
        cpuRatioOfRatios.push_back(longSide.cpuRatios.back() / shortSide.cpuRatios.back());
        state.SetIterationTime(Ms(start) / 1000);
    }
    state.counters["pixel_width"] = shortSide.width;
    state.counters["pdf_threads"] = kPagingPdfThreads;
    shortSide.Report(state, "p300_");
    longSide.Report(state, "p2000_");
    state.counters["ratio_2000_over_ratio_300"] = Median(ratioOfRatios);
    state.counters["ratio_2000_over_300_min"] =
        *std::min_element(ratioOfRatios.begin(), ratioOfRatios.end());
    state.counters["ratio_2000_over_300_max"] =
        *std::max_element(ratioOfRatios.begin(), ratioOfRatios.end());
    state.counters["cpu_ratio_2000_over_ratio_300"] = Median(cpuRatioOfRatios);
    state.counters["measuring_floor_MB"] = std::max(shortSide.floor, longSide.floor);
}
BENCHMARK(BM_PagingThroughEpisode_ScreenVsMutool)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--page-through") == 0)
        return kavlo::PageThrough(argv[2]);
    if (argc > 4 && std::strcmp(argv[1], "--measure") == 0)
        return kavlo::Measure(argv + 4, argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
