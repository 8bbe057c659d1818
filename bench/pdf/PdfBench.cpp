// The document session against bare MuPDF calls, on a 300-page episode typeset by the tests' PDF
// writer (A5, a heading and 30 lines of text a page), pages 1080 pixels wide:
// - opening the file and getting page 1, session vs the bare calls (same run, alternating);
// - handing over a page the session rendered ahead, vs rendering it fresh;
// - the peak memory of a fresh process paging through all 300 pages.
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdf/PageBufferPool.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfSession.h"
#include "platform/tasks/TaskSystem.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {
using Clock = std::chrono::steady_clock;
constexpr int kPages = 300;
constexpr int kWidth = 1080;

struct Fixture {
    test::TempDir dir;
    std::string path;
    Fixture() {
        path = (dir / "episode-300.pdf").string();
        test::TestPdfOptions options;
        options.pages = kPages;
        test::WriteTestPdf(path, options);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WaitForPage(TaskSystem& tasks, PdfSession& session, int index);

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// The child's side of the memory figure, in a process of its own (the allocator keeps what a
// process once held, so a figure taken after other work, or a second time, says little): pages
// through the episode at `path` and prints the resident memory before and the peak.
int PageThroughForMemory(const std::string& path) {
    const long before = StatusKb("VmRSS:");
    {
        TaskSystem tasks;
        PdfEngine engine;
        PdfSession session(engine, tasks);
        session.Open(path, nullptr);
        tasks.RunUntilIdle();
        for (int i = 0; i < session.PageCount(); ++i) {
            session.GoToPage(i);
            WaitForPage(tasks, session, i);
        }
        tasks.RunUntilIdle();
    }
    std::printf("before_kb=%ld peak_kb=%ld\n", before, StatusKb("VmHWM:"));
    return 0;
}

void BM_PeakMemoryPagingThrough300Pages(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto run =
            test::RunProgram({self, "--page-through-for-memory", f.path}, {}, f.dir.path());
        state.SetIterationTime(Ms(start) / 1000);
        long before = 0, peak = 0;
        if (run.exit != 0 ||
            std::sscanf(run.out.c_str(), "before_kb=%ld peak_kb=%ld", &before, &peak) != 2) {
            state.SkipWithError("the paging process failed");
            return;
        }
        state.counters["rss_before_MB"] = before / 1024.0;
        state.counters["peak_MB"] = peak / 1024.0;
        state.counters["growth_MB"] = (peak - before) / 1024.0;
        state.counters["ratio_to_150MB_goal"] = peak / 1024.0 / 150.0;
    }
}
BENCHMARK(BM_PeakMemoryPagingThrough300Pages)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The bare way: open, count, load page 1, draw it to an RGB pixmap of the width asked, drop all.
// The context lives across calls, as an app's would.
double BareOpenAndFirstPage(fz_context* ctx, const std::string& path) {
    const auto start = Clock::now();
    fz_document* doc = fz_open_document(ctx, path.c_str());
    if (fz_count_pages(ctx, doc) != kPages) throw std::runtime_error("page count");
    fz_page* page = fz_load_page(ctx, doc, 0);
    const fz_rect bounds = fz_bound_page(ctx, page);
    const float scale = kWidth / (bounds.x1 - bounds.x0);
    fz_pixmap* pixmap =
        fz_new_pixmap_from_page(ctx, page, fz_scale(scale, scale), fz_device_rgb(ctx), 0);
    const double ms = Ms(start);
    benchmark::DoNotOptimize(fz_pixmap_samples(ctx, pixmap));
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
    return ms;
}

// Runs the main queue until the session holds page `index`.
void WaitForPage(TaskSystem& tasks, PdfSession& session, int index) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!session.RenderedPage(index)) {
        if (Clock::now() > deadline) throw std::runtime_error("page never came");
        tasks.WaitForActivity(std::chrono::milliseconds(1));
        tasks.DrainMain();
    }
}

double SessionOpenAndFirstPage(TaskSystem& tasks, PdfSession& session, const std::string& path) {
    const auto start = Clock::now();
    session.Open(path, nullptr);
    WaitForPage(tasks, session, 0);
    const double ms = Ms(start);
    tasks.RunUntilIdle();  // the page rendered ahead finishes outside the measurement
    return ms;
}

void BM_OpenAndFirstPage_SessionVsBareMuPdf(benchmark::State& state) {
    Fixture& f = Shared();
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    TaskSystem tasks;
    PdfEngine engine;
    PdfSession session(engine, tasks);
    // Warm both (fonts, glyph caches, the file in the page cache).
    BareOpenAndFirstPage(ctx, f.path);
    SessionOpenAndFirstPage(tasks, session, f.path);
    std::vector<double> bare, ours;
    bool bareFirst = true;
    for (auto _ : state) {
        double b, o;
        if (bareFirst) {
            b = BareOpenAndFirstPage(ctx, f.path);
            o = SessionOpenAndFirstPage(tasks, session, f.path);
        } else {
            o = SessionOpenAndFirstPage(tasks, session, f.path);
            b = BareOpenAndFirstPage(ctx, f.path);
        }
        bareFirst = !bareFirst;
        bare.push_back(b);
        ours.push_back(o);
        state.SetIterationTime(o / 1000);
    }
    fz_drop_context(ctx);
    state.counters["bare_ms"] = Median(bare);
    state.counters["session_ms"] = Median(ours);
    state.counters["ratio_to_bare"] = Median(ours) / Median(bare);
}
BENCHMARK(BM_OpenAndFirstPage_SessionVsBareMuPdf)
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_HandOverPageRenderedAhead(benchmark::State& state) {
    Fixture& f = Shared();
    TaskSystem tasks;
    PdfEngine engine;
    PdfSession session(engine, tasks);
    session.Open(f.path, nullptr);
    tasks.RunUntilIdle();
    auto document = engine.Open(f.path).value;
    auto buffers = PageBufferPool::Make(1);  // the fresh render gets reused memory too
    std::vector<double> handOver, fresh;
    int page = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        session.GoToPage(page + 1);
        TextureRef texture = session.RenderedPage(page + 1);
        const double ms = Ms(start);
        if (!texture) throw std::runtime_error("the next page was not rendered ahead");
        benchmark::DoNotOptimize(texture->Data());
        handOver.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        page = (page + 1) % (kPages - 2);
        if (page == 0) session.GoToPage(0);
        tasks.RunUntilIdle();  // the window around the new page is rendered, as between two turns
        const auto renderStart = Clock::now();
        benchmark::DoNotOptimize(document->RenderPage(page + 1, kWidth, {}, buffers.get()).value);
        fresh.push_back(Ms(renderStart));
        state.ResumeTiming();
    }
    state.counters["hand_over_ms"] = Median(handOver);
    state.counters["fresh_render_ms"] = Median(fresh);
    state.counters["ratio_to_fresh_render"] = Median(handOver) / Median(fresh);
    state.counters["ratio_to_1ms_goal"] = Median(handOver) / 1.0;
}
BENCHMARK(BM_HandOverPageRenderedAhead)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--page-through-for-memory")
        return kavlo::PageThroughForMemory(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
