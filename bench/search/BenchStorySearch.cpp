// Searching 10,000 published stories on the embedded store, one search per typed key of a
// word (a page of 50 tiles each), against a baseline that lists the same catalogue (what the
// home screen reads without a search). Prints the ratio at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "platform/docstore/SqliteDocumentStore.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

constexpr int Stories = 10000;
// The searches below look for "wolves" and "lodz cafe", so Wolves, Łódź and Café have to stay in
// this list or those benchmarks end in an error.
const char* const Words[] = {"Wolves", "Café", "Łódź", "Harbour", "Night",  "Garden", "Sea",
                             "Crème",  "Noël", "Ærø",  "Winter",  "Summer", "Train",  "Letters"};

// Fields depend on n alone, so each run searches the same catalogue. Story 16 is named "Łódź Café
// 16": 16 % 14 picks index 2, and 16 / 13 = 1 picks index 1.
DocumentMap Story(int n) {
    const auto word = [](int k) { return std::string(Words[k % std::size(Words)]); };
    return DocumentMap{{"name", word(n) + " " + word(n / 13) + " " + std::to_string(n)},
                       {"author", word(n * 7 + 3) + " Lee"},
                       {"genre", word(n / 5)},
                       {"description", "A tale of " + word(n * 11) + " and " + word(n * 3 + 1)},
                       {"publish", true},
                       {"updateTime", Timestamp{1797972420 + n, 0}}};
}

struct Catalogue {
    // Declared before the store, whose path needs it; members are destroyed in reverse, so the
    // store goes before its directory.
    test::TempDir dir;
    SqliteDocumentStore store{{.file = dir / "catalogue.sqlite", .durable = false}};
    bool loaded = true;
    Catalogue() {
        // The first failed write ends the loop and leaves loaded false, which makes each benchmark
        // skip instead of timing a partial catalogue.
        for (int n = 0; n < Stories && loaded; ++n)
            loaded = store.Set("stories/story-" + std::to_string(n), Story(n)).Ok();
    }
};

Catalogue& Shared() {
    // Built on the first call, which the benchmarks make ahead of their timed loops, then reused,
    // so the 10,000 writes happen once and are not measured.
    static Catalogue catalogue;
    return catalogue;
}

void ListCatalogue(benchmark::State& state) {
    auto& catalogue = Shared();
    if (!catalogue.loaded) return state.SkipWithError("loading failed");
    for (auto _ : state) {
        auto result = catalogue.store.List("stories");
        if (!result.Ok() || result.value.size() != Stories) return state.SkipWithError("list");
        benchmark::DoNotOptimize(result);
    }
}

// Each iteration is one key typed: "w", "wo", ... "wolves" in turn.
void SearchWhileTyping(benchmark::State& state) {
    auto& catalogue = Shared();
    if (!catalogue.loaded) return state.SkipWithError("loading failed");
    const std::string word = "wolves";
    size_t typed = 0;
    for (auto _ : state) {
        // Runs 1 to 6 and wraps: 6 % 6 + 1 = 1. The reported time is therefore an average over the
        // prefix lengths.
        typed = typed % word.size() + 1;
        auto result = catalogue.store.SearchStories(word.substr(0, typed), 50, 0);
        if (!result.Ok() || result.value.stories.empty()) return state.SkipWithError("search");
        benchmark::DoNotOptimize(result);
    }
}

void SearchTwoWords(benchmark::State& state) {
    auto& catalogue = Shared();
    if (!catalogue.loaded) return state.SkipWithError("loading failed");
    for (auto _ : state) {
        // Typed without accents or capitals; the run counts only if the store still finds a story,
        // such as "Łódź Café 16".
        auto result = catalogue.store.SearchStories("lodz cafe", 50, 0);
        if (!result.Ok() || result.value.stories.empty()) return state.SkipWithError("search");
        benchmark::DoNotOptimize(result);
    }
}

// Finalize looks this benchmark up by its exact name. UseRealTime or an argument would add a
// suffix and lose the ratios. The shared unit keeps the times comparable, and printable as ms.
BENCHMARK(ListCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchWhileTyping)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchTwoWords)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find("ListCatalogue");
        // Without a baseline, because it was filtered out or failed, no ratio is printed; this
        // also avoids dividing by zero.
        if (base == times_.end() || base->second <= 0) return;
        for (const auto& [name, time] : times_)
            if (name != base->first)
                std::printf("%s / ListCatalogue = %.3f (%.3f ms; a frame is 16.7 ms)\n",
                            name.c_str(), time / base->second, time);
    }

  private:
    std::map<std::string, double> times_;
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
