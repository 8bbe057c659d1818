// The reader profile at 10,000 stories of 20 episodes (about 18 MB of JSON).
// - BM_SaveProgress: the main thread's time for one progress save through the app's saver (the
//   story's record stored as a patch; the whole text is built and stored on a worker, which is
//   waited for, with the store's rewrite of its file, outside the timing). Goal: under 2 ms.
//   BM_SaveProgressWhole is the same save storing the whole text on the main thread, as without a
//   saver.
// - BM_StoreSameBytes: storing the whole text's bytes in the same store without building them.
//   The store skips a value it already holds, so it alternates between two texts that differ in
//   one character: every call writes them.
// - BM_WholeProgramFirstFrame: `kavlo --headless --frames 1`, a fresh process each run, with that
//   profile stored and with none: its wall time from start to exit (through the profile's load,
//   which ends after the first frame), its CPU time and its peak memory, and the time to its
//   first frame (the screenshot the script takes after it appears). Goals: whole process with
//   the profile at most 1.3x without; peak memory at most 3x the profile's files.
// Merging is measured at 1,000 stories (goal: under 5 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/classes/ProfileMerge.h"
#include "app/classes/ReaderProfile.h"
#include "app/classes/User.h"
#include "app/util/Const.h"
#include "platform/log/Log.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/services/Platform.h"
#include "platform/tasks/TaskSystem.h"
#include "support/TempDir.h"

namespace kavlo {
namespace {

constexpr int kMergeStories = 1000;
constexpr int kStories = 10000;
constexpr int kEpisodes = 20;

// Stories newest first, every episode read part way.
User LargeProfile(int stories = kStories) {
    User user;
    user.token = "bench-registration-token";
    for (int s = 0; s < 50; ++s) user.wishlish.push_back("story-" + std::to_string(s));
    const Timestamp now = Timestamp::Now();
    for (int s = 0; s < stories; ++s) {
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
    TaskSystem tasks(2);
    // The whole text stored once, as a loaded profile has it.
    store.prefs->SetString(Const::PrefsKey, LargeProfile().ToJson());
    PlatformServices services{.tasks = &tasks, .prefs = store.prefs.get()};
    ReaderProfile profile(services);
    profile.Load();
    profile.WaitForStore();
    const User& user = profile.Current();
    int page = 0;
    for (auto _ : state) {
        // The oldest story moves to the front.
        const std::string storyId = user.stories.back().id;
        profile.SaveProgress(storyId, storyId + "-episode-5", page++ % 37, 37);
        // Saves come seconds apart: the worker and the store's thread are done by the next.
        state.PauseTiming();
        profile.WaitForStore();
        store.prefs->Flush();
        state.ResumeTiming();
    }
    // The worker's text is what the store holds: every save reached it.
    const auto stored = store.prefs->GetPatched(Const::PrefsKey);
    if (!stored.patches.empty() || stored.text != user.ToJson())
        state.SkipWithError("the stored text is not the profile's");
}

void BM_SaveProgressWhole(benchmark::State& state) {
    Store store;
    store.prefs->SetString(Const::PrefsKey, LargeProfile().ToJson());
    PlatformServices services{.prefs = store.prefs.get()};  // no worker: every save stores whole
    ReaderProfile profile(services);
    profile.Load();
    const User& user = profile.Current();
    int page = 0;
    for (auto _ : state) {
        const std::string storyId = user.stories.back().id;
        profile.SaveProgress(storyId, storyId + "-episode-5", page++ % 37, 37);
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
        // Once the store's thread has rewritten it, the file ends with the text's last
        // character, then the closing quote and brace.
        state.PauseTiming();
        store.prefs->Flush();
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
    const User local = LargeProfile(kMergeStories);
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
    const User local = LargeProfile(kMergeStories);
    for (auto _ : state) {
        User copy = local;
        benchmark::DoNotOptimize(copy);
    }
}

// One run of `kavlo --headless` in a data folder, in a fresh process.
struct ProgramRun {
    double firstFrameSeconds = -1;  // until the screenshot its script takes after frame 1
    double wholeSeconds = -1;       // until it exited: through the load of the stored profile,
                                    // which the app reads on a worker after its first frame and
                                    // waits for before it ends
    double cpuSeconds = 0;          // user + system, every thread
    double peakMegabytes = 0;       // its peak resident memory, read while it runs (every
                                    // 0.5 ms: a peak in its last moments may be missed)
};

// The peak resident memory of a running process so far (0 once it is gone). Its rusage cannot
// say: a spawned child starts in this process's memory, whose peak it then reports as its own.
double PeakMegabytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;  // kB
    return 0;
}

ProgramRun RunProgram(const std::filesystem::path& folder) {
    ProgramRun run;
    const auto shot = folder / "first-frame.png";
    std::filesystem::remove(shot);
    const auto script = folder / "script.txt";
    std::ofstream(script) << "screenshot " << shot.string() << "\n";
    std::vector<std::string> args = {
        KAVLO_PROGRAM, "--headless", "--data-dir", (folder / "data").string(),
        "--frames",    "1",          "--script",   script.string()};
    std::vector<std::string> env = {"HOME=" + folder.string(),
                                    "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                    "XDG_CACHE_HOME=" + (folder / "cache").string(),
                                    "XDG_STATE_HOME=" + (folder / "state").string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = (folder / "kavlo.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        struct rusage usage {};
        pid_t done = 0;
        while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
            if (run.firstFrameSeconds < 0 && std::filesystem::exists(shot))
                run.firstFrameSeconds = since();
            run.peakMegabytes = std::max(run.peakMegabytes, PeakMegabytes(pid));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        run.wholeSeconds = since();
        if (done != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            !std::filesystem::exists(shot)) {
            run.wholeSeconds = -1;
        } else {
            if (run.firstFrameSeconds < 0) run.firstFrameSeconds = run.wholeSeconds;
            run.cpuSeconds =
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The app said it found the profile: the run did the work it stands for.
bool LoggedTheProfile(const std::filesystem::path& folder) {
    std::ifstream in(folder / "kavlo.log");
    for (std::string line; std::getline(in, line);)
        if (line.find("Loaded the reader profile") != std::string::npos) return true;
    return false;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The sizes of the files that hold the stored profile (the preference file and its value files).
uintmax_t ProfileFileBytes(const std::filesystem::path& data) {
    uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name == "prefs.json" || name.rfind("prefs.json.value.", 0) == 0)
            bytes += entry.file_size();
    }
    return bytes;
}

void BM_WholeProgramFirstFrame(benchmark::State& state) {
    test::TempDir withProfile, without;
    for (const auto* dir : {&withProfile, &without})
        for (const char* sub : {"data", "config", "cache", "state"})
            std::filesystem::create_directories(dir->path() / sub);
    const std::string profile = LargeProfile().ToJson();
    {
        FilePreferenceStore prefs(withProfile / "data" / "prefs.json");
        prefs.SetString(Const::PrefsKey, profile);
        prefs.Flush();
    }
    const double fileMegabytes =
        static_cast<double>(ProfileFileBytes(withProfile / "data")) / (1024.0 * 1024.0);
    std::vector<ProgramRun> large, none;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            large.push_back(RunProgram(withProfile.path()));
            none.push_back(RunProgram(without.path()));
            if (large.back().wholeSeconds < 0 || none.back().wholeSeconds < 0) {
                state.SkipWithError("kavlo did not show its first frame and end");
                return;
            }
            if (!LoggedTheProfile(withProfile.path())) {
                state.SkipWithError("kavlo did not find the stored profile");
                return;
            }
        }
    }
    // Nothing the runs did lost the profile.
    if (FilePreferenceStore(withProfile / "data" / "prefs.json").GetString(Const::PrefsKey) !=
        profile) {
        state.SkipWithError("the stored profile changed");
        return;
    }
    const auto median = [](const std::vector<ProgramRun>& runs, double ProgramRun::*figure) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*figure);
        return Median(values);
    };
    const double whole = median(large, &ProgramRun::wholeSeconds);
    const double wholeNone = median(none, &ProgramRun::wholeSeconds);
    const double cpu = median(large, &ProgramRun::cpuSeconds);
    const double cpuNone = median(none, &ProgramRun::cpuSeconds);
    const double first = median(large, &ProgramRun::firstFrameSeconds);
    const double firstNone = median(none, &ProgramRun::firstFrameSeconds);
    const double peak = median(large, &ProgramRun::peakMegabytes);
    const double peakNone = median(none, &ProgramRun::peakMegabytes);
    state.counters["s_whole_10000"] = whole;
    state.counters["s_whole_none"] = wholeNone;
    state.counters["ratio_whole"] = whole / wholeNone;
    state.counters["cpu_s_10000"] = cpu;
    state.counters["cpu_s_none"] = cpuNone;
    state.counters["ratio_cpu"] = cpu / cpuNone;
    state.counters["ratio_first_frame"] = first / firstNone;
    state.counters["MB_profile_files"] = fileMegabytes;
    state.counters["MB_peak_10000"] = peak;
    state.counters["MB_peak_none"] = peakNone;
    state.counters["peak_per_file"] = peak / fileMegabytes;
    state.counters["extra_peak_per_file"] = (peak - peakNone) / fileMegabytes;
}

BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyProfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_SaveProgressWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_StoreSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ToJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FromJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeProgramFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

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
        const auto base = times_.find("BM_StoreSameBytes/iterations:10/real_time");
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
