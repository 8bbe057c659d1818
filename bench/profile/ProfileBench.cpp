// Saving progress on a large reader profile (1,000 stories of 20 episodes, about 1.6 MB of
// JSON): the whole profile is serialised and stored in the preference file on every save.
// Baseline: storing the same bytes in the same file without building them, so the ratio shows
// what building the text and reordering the stories add to the file's atomic replace.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

#include "app/classes/User.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/Platform.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

constexpr int kStories = 1000;
constexpr int kEpisodes = 20;

// Stories newest first, every episode read part way.
User LargeProfile() {
    User user;
    user.token = "bench-registration-token";
    for (int s = 0; s < 50; ++s) user.wishlish.push_back("story-" + std::to_string(s));
    const Timestamp now = Timestamp::Now();
    for (int s = 0; s < kStories; ++s) {
        Story story;
        story.id = "story-" + std::to_string(s);
        story.readTime = Timestamp{now.seconds - s, 0};
        for (int e = 0; e < kEpisodes; ++e) {
            Episode episode;
            episode.id = story.id + "-episode-" + std::to_string(e);
            episode.SaveProgress((s * 7 + e * 3) % 37, 37);
            story.progress += episode.progress;
            story.episodes.push_back(episode);
        }
        user.stories.push_back(std::move(story));
    }
    return user;
}

struct Store {
    test::TempDir dir;
    std::unique_ptr<FilePreferenceStore> prefs =
        std::make_unique<FilePreferenceStore>(dir / "prefs.json");
    Store() { Platform().prefs = prefs.get(); }
    ~Store() { Platform().prefs = nullptr; }
};

void BM_SaveProgress(benchmark::State& state) {
    Store store;
    User user = LargeProfile();
    int page = 0;
    for (auto _ : state) {
        // The oldest story moves to the front: a full reorder and a full save.
        const std::string storyId = user.stories.back().id;
        user.SaveProgress(storyId, storyId + "-episode-5", page++ % 37, 37);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(user.ToJson().size()));
}

void BM_StoreSameBytes(benchmark::State& state) {
    Store store;
    const std::string json = LargeProfile().ToJson();
    for (auto _ : state) store.prefs->SetString(Const::PrefsKey, json);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(json.size()));
}

void BM_ToJson(benchmark::State& state) {
    const User user = LargeProfile();
    for (auto _ : state) benchmark::DoNotOptimize(user.ToJson());
}

void BM_FromJson(benchmark::State& state) {
    const std::string json = LargeProfile().ToJson();
    for (auto _ : state) benchmark::DoNotOptimize(User::FromJson(json));
}

BENCHMARK(BM_SaveProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_StoreSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ToJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FromJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each figure as a ratio to the baseline measured in this run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto base = times_.find("BM_StoreSameBytes/min_time:2.000/real_time");
        if (base == times_.end() || base->second <= 0) return;
        std::printf("\nRatios to BM_StoreSameBytes (storing the same bytes, %.2f ms):\n",
                    base->second);
        for (const auto& [name, time] : times_)
            std::printf("  %-45s %8.2f ms  x%.2f\n", name.c_str(), time, time / base->second);
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace kavlo

int main(int argc, char** argv) {
    kavlo::Log::SetSink(nullptr);
    benchmark::Initialize(&argc, argv);
    kavlo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
