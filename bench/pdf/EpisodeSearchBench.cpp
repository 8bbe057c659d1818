// Search in an episode: a 300-page episode (the tests' PDF writer: A5, a heading and 30 lines of
// text a page) searched for a word that stands on every page, as the reading screen's search does
// it (the file opened, then every page's text searched, on one thread), against the baseline:
// `mutool draw -F txt` extracting the episode's whole text (a process of one thread) and that
// text (written to a file, read back) searched for the same word by the same rule (the case of
// A to Z aside). Both sides must
// find the same number of hits, or the run stops. Pairs alternate which side goes first; the
// ratio is that of the medians, wall and processor time each (ours: the searching thread's;
// mutool's: the child process's, its start included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfEngine.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPdf.h"

namespace kavlo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 300;
constexpr const char* kNeedle = "harbour";

struct Timing {
    double wall = 0;  // seconds
    double cpu = 0;
    size_t hits = 0;
};

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ChildrenCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& v) {
        return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Timing Ours(PdfEngine& engine, const std::string& pdf) {
    Timing timing;
    const auto start = Clock::now();
    const double cpu = ThreadCpu();
    auto opened = engine.Open(pdf);
    if (!opened.Ok()) throw std::runtime_error(opened.error.message);
    for (int page = 0; page < opened.value->PageCount(); ++page) {
        auto hits = opened.value->SearchPage(page, kNeedle);
        if (!hits.Ok()) throw std::runtime_error(hits.error.message);
        timing.hits += hits.value.size();
    }
    timing.cpu = ThreadCpu() - cpu;
    timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
    return timing;
}

size_t CountFolded(std::string text, std::string needle) {
    const auto fold = [](std::string& s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    };
    fold(text);
    fold(needle);
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

Timing Mutool(const std::string& pdf, const std::filesystem::path& dir) {
    Timing timing;
    const auto start = Clock::now();
    const double cpu = ChildrenCpu();
    const std::string text = (dir / "episode.txt").string();
    const auto run =
        test::RunProgram({"/usr/bin/mutool", "draw", "-q", "-F", "txt", "-o", text, pdf}, {}, dir);
    if (run.exit != 0) throw std::runtime_error("mutool failed: " + run.err);
    timing.hits = CountFolded(test::ReadWholeFile(text), kNeedle);
    timing.cpu = ChildrenCpu() - cpu;
    timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
    return timing;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_SearchAnEpisodeAgainstMutoolText(benchmark::State& state) {
    test::TempDir dir;
    const std::string pdf = (dir.path() / "episode.pdf").string();
    test::TestPdfOptions options;
    options.pages = kPages;
    test::WriteTestPdf(pdf, options);
    PdfEngine engine;
    Ours(engine, pdf);  // the file cache warmed on both sides
    Mutool(pdf, dir.path());
    std::vector<double> oursWall, oursCpu, theirsWall, theirsCpu;
    size_t hits = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        Timing ours, theirs;
        if (oursFirst) ours = Ours(engine, pdf);
        theirs = Mutool(pdf, dir.path());
        if (!oursFirst) ours = Ours(engine, pdf);
        oursFirst = !oursFirst;
        if (ours.hits != theirs.hits || ours.hits < static_cast<size_t>(kPages))
            throw std::runtime_error("the two sides found " + std::to_string(ours.hits) + " and " +
                                     std::to_string(theirs.hits) + " hits");
        hits = ours.hits;
        oursWall.push_back(ours.wall);
        oursCpu.push_back(ours.cpu);
        theirsWall.push_back(theirs.wall);
        theirsCpu.push_back(theirs.cpu);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["ours_ms"] = Median(oursWall) * 1000;
    state.counters["ours_cpu_ms"] = Median(oursCpu) * 1000;
    state.counters["mutool_ms"] = Median(theirsWall) * 1000;
    state.counters["mutool_cpu_ms"] = Median(theirsCpu) * 1000;
    state.counters["ratio_to_mutool"] = Median(oursWall) / Median(theirsWall);
    state.counters["cpu_ratio_to_mutool"] = Median(oursCpu) / Median(theirsCpu);
}
BENCHMARK(BM_SearchAnEpisodeAgainstMutoolText)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavlo

BENCHMARK_MAIN();
