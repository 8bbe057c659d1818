// Saving progress on a large reader profile (1,000 stories of 20 episodes, about 1.6 MB of
// JSON): the whole profile is serialised and stored in the preference file on every save.
// Baseline: storing bytes of the same size in the same file without building them, so the ratio
// shows what building the text and reordering the stories add to the file's atomic replace. The
// store skips a value it already holds, so the baseline alternates between two texts that differ
// in one character: every call writes the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "app/classes/ProfileMerge.h"
#include "app/classes/User.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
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
};

void BM_SaveProgress(benchmark::State& state) {
    Store store;
    User user = LargeProfile();
    user.store.prefs = store.prefs.get();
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
    std::string texts[2] = {LargeProfile().ToJson(), ""};
    texts[1] = texts[0];
    texts[1].back() = texts[1].back() == '}' ? ' ' : '}';
    const std::string file = (store.dir / "prefs.json").string();
    int64_t n = 0;
    for (auto _ : state) {
        const std::string& text = texts[n++ % 2];
        store.prefs->SetString(Const::PrefsKey, text);
        // The file ends with the text's last character, then the closing quote and brace.
        state.PauseTiming();
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        in.seekg(-3, std::ios::end);
        if (in.get() != text.back()) {
            state.SkipWithError("the text was not written");
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(texts[0].size()));
}

void BM_ToJson(benchmark::State& state) {
    const User user = LargeProfile();
    for (auto _ : state) benchmark::DoNotOptimize(user.ToJson());
}

void BM_FromJson(benchmark::State& state) {
    const std::string json = LargeProfile().ToJson();
    for (auto _ : state) benchmark::DoNotOptimize(User::FromJson(json));
}

// The same reader's profile on another device: every other story read further there (and later),
// every fifth read only there, and a wish list changed on both sides.
User OtherDevice(const User& local) {
    User remote = local;
    const Timestamp now = Timestamp::Now();
    for (size_t s = 0; s < remote.stories.size(); ++s) {
        Story& story = remote.stories[s];
        if (s % 2 == 0)
            for (auto& episode : story.episodes) episode.SaveProgress(36, 37);
        if (s % 5 == 0) story.id = "other-" + story.id;
        remote.changes.NoteRead(story.id, Timestamp{now.seconds + 1 - static_cast<int64_t>(s), 0});
    }
    for (int s = 0; s < 50; s += 2)
        remote.changes.NoteWish("story-" + std::to_string(s), false, now);
    return remote;
}

// Merging two profiles of 1,000 stories x 20 episodes (goal: under 5 ms). Baseline: copying the
// profile, which every merge does to make its result.
void BM_Merge(benchmark::State& state) {
    const User local = LargeProfile();
    const User remote = OtherDevice(local);
    for (auto _ : state) benchmark::DoNotOptimize(ProfileMerge::Merge(local, remote));
    const User merged = ProfileMerge::Merge(local, remote);
    if (merged.stories.size() != local.stories.size() + local.stories.size() / 5 ||
        merged.GetPage("story-2", "story-2-episode-0") != 36)
        state.SkipWithError(("the merge did not do the work it stands for: " +
                             std::to_string(merged.stories.size()) + " stories, page " +
                             std::to_string(merged.GetPage("story-2", "story-2-episode-0")))
                                .c_str());
}

void BM_CopyProfile(benchmark::State& state) {
    const User local = LargeProfile();
    for (auto _ : state) {
        User copy = local;
        benchmark::DoNotOptimize(copy);
    }
}

BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyProfile)->Unit(benchmark::kMillisecond)->UseRealTime();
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
        const auto merge = times_.find("BM_Merge/real_time");
        const auto copy = times_.find("BM_CopyProfile/real_time");
        if (merge != times_.end() && copy != times_.end() && copy->second > 0)
            std::printf("\nBM_Merge: %.3f ms (goal: under 5 ms), x%.2f copying the profile\n",
                        merge->second, merge->second / copy->second);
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
